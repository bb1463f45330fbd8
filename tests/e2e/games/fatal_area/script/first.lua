-- A box flies out of its world's area: a fatal engine error, after a line
-- printed on standard output.
print("a line from the game")
local w = eapi.NewWorld("w", 10, {l = -50, r = 50, b = -50, t = 50}, 16)
eapi.NewCamera(w)
local box = eapi.NewBody(w, {0, 0})
eapi.NewShape(box, nil, {l = -2, r = 2, b = -2, t = 2}, "box")
eapi.SetVel(box, {2000, 0})
