-- Drives the appearance functions through real frames: colours, sizes,
-- angles, depths, blend modes, camera backgrounds and Fractal, with the
-- refusals caught by pcall. Everything it observes goes to standard error,
-- one fact per line; the last timer quits.
local function say(...)
    io.stderr:write("appearance: ", table.concat({...}, " "), "\n")
end
local function caught(what, ok, msg)
    say(what, tostring(ok), tostring(msg))
end
local function rgba(c)
    return string.format("%.4f %.4f %.4f %.4f", c.r, c.g, c.b, c.a)
end
local function xy(v)
    return string.format("%g %g", v.x, v.y)
end

-- 16 ms steps: with POMYL_FRAME_MS=16 the world takes one step per frame.
local w = eapi.NewWorld("looks", 16, {l = -1000, r = 1000, b = -1000, t = 1000}, 64)
local cam = eapi.NewCamera(w)
local body = eapi.NewBody(w, {0, 0})
local t = eapi.NewTile(w, {-5, -5}, {10, 10})
local u = eapi.NewTile(body, {20, 0}, {8, 8}, nil, 1)

say("fresh color", rgba(eapi.GetColor(t)))
eapi.SetColor(t, {r = 0.5, g = 0.25, b = 0})
say("set color", rgba(eapi.GetColor(t)))
say("camera size", xy(eapi.GetSize(cam)), "tile size", xy(eapi.GetSize(t)))
eapi.SetSize(u, {20, 5})
say("set size", xy(eapi.GetSize(u)))
say("depths", eapi.GetDepth(t), eapi.GetDepth(u))
eapi.SetDepth(t, 2.5)
say("set depth", eapi.GetDepth(t))
eapi.SetAngle(u, math.pi / 4, {10, 2.5})
eapi.Blend(u, "add")
eapi.Blend(true, "multiply")
eapi.SetColor(cam, {r = 0, g = 0, b = 0.5})

-- Animations timed by the world's static body (t) and the body (u), both
-- stepped from the same step on: half-way after 10 steps, ended after 20.
eapi.AnimateColor(t, eapi.ANIM_CLAMP, {r = 0, g = 0, b = 1}, 0.32)
eapi.AnimateSize(u, eapi.ANIM_LOOP, {40, 5}, 0.32)
eapi.AnimateAngle(u, eapi.ANIM_REVERSE_LOOP, {10, 2.5}, math.pi / 2, 0.32)
eapi.AnimateColor(cam, eapi.ANIM_CLAMP, {r = 0, g = 0, b = 0, a = 0}, 0.32)

-- Noise: lattice points give 0.5 per octave before the halving; a point
-- between them gives the same value in every run.
say("fractal lattice", eapi.Fractal(0, 0, 0, 1, 1), eapi.Fractal(3, -2, 7, 1, 3))
say("fractal none", eapi.Fractal(0.3, 0.6, 0.9, 0.5, 0))
say("fractal", string.format("%.9g %.9g", eapi.Fractal(12.3, -4.56, 0.789, 0.37, 6),
    eapi.Fractal(-100.25, 7.5, 3.125, 0.05, 8)))

-- Refusals, with their exact texts.
local v = eapi.NewTile(w, {100, 100}, {1, 1})
eapi.SetColor(v, {r = 2, a = -1})
say("clamped color", rgba(eapi.GetColor(v)))
caught("color order", pcall(eapi.SetColor, 5, "x"))
caught("zero size", pcall(eapi.SetSize, u, {0, 5}))
caught("blend name", pcall(eapi.Blend, t, "ADD"))
caught("default blend", pcall(eapi.Blend, false, "default"))
caught("animating body", pcall(eapi.AnimatingColor, body))
caught("eased angle", pcall(eapi.AnimateAngle, u, eapi.ANIM_CLAMP_EASEIN, {0, 0}, 1, 1))
caught("loop duration", pcall(eapi.AnimateColor, t, eapi.ANIM_LOOP, {}, 0))
caught("octaves", pcall(eapi.Fractal, 1, 2, 3, 0.5, 129))

eapi.AddTimer(w, 0.16, function()
    say("half-way at", string.format("%.3f", (eapi.GetTime(w))), "color", rgba(eapi.GetColor(t)),
        "animating", tostring(eapi.AnimatingColor(t)))
    say("half-way size", xy(eapi.GetSize(u)))
    eapi.AddTimer(w, 0.16, function()
        say("ended at", string.format("%.3f", (eapi.GetTime(w))), "color",
            rgba(eapi.GetColor(t)), "animating", tostring(eapi.AnimatingColor(t)))
        say("size again", xy(eapi.GetSize(u)))
        eapi.Quit()
    end)
end)
