-- Two plain tiles on a black background: a red one left of and below the
-- middle, a blue one right of and above it. With POMYL_FRAME_MS=10 the
-- timer quits in frame 10 or so; the pictures of earlier frames are the same
-- on every run.
local w = eapi.NewWorld("picture", 10, {l = -100, r = 100, b = -100, t = 100}, 16)
eapi.NewCamera(w)
local red = eapi.NewTile(w, {-20, -10}, {10, 10})
eapi.SetColor(red, {r = 1, g = 0, b = 0})
local blue = eapi.NewTile(w, {5, 5}, {10, 10})
eapi.SetColor(blue, {r = 0, g = 0, b = 1})
eapi.AddTimer(w, 0.1, function() eapi.Quit() end)
