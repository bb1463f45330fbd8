-- Drives the input, collision, selection, random-number and camera functions
-- through real frames. A ball falls onto a floor twice: the first landing
-- bounces it back up, the second destroys the floor. Everything it observes
-- goes to standard error, one fact per line; the last timer quits.
local function say(...)
    local parts = {...}
    for i = 1, select("#", ...) do
        parts[i] = tostring(parts[i])
    end
    io.stderr:write("ic: ", table.concat(parts, " "), "\n")
end
local function box(r)
    return r and (r.l .. "," .. r.r .. "," .. r.b .. "," .. r.t) or "nil"
end

-- 16 ms steps: with POMYL_FRAME_MS=16 the world takes one step per frame.
local w = eapi.NewWorld("ic", 16, {l = -1000, r = 1000, b = -1000, t = 1000}, 64)
local steps = 0
eapi.SetStep(w, function() steps = steps + 1 end)

-- Key names and bindings (no device sends anything here).
say("keys", eapi.GetKeyFromName("Space"), eapi.GetKeyName(eapi.GetKeyFromName("Left Ctrl")),
    eapi.GetKeyFromName("NoSuchKey"), eapi.GetKeyName(272))
eapi.BindKeyboard(function(key, down) say("key", eapi.GetKeyName(key.keycode), down) end)
eapi.BindJoystickButton(function(joy, button, down) say("button", joy, button, down) end)
eapi.BindJoystickAxis(function(joy, axis, value) say("axis", joy, axis, value) end)
eapi.HideCursor()
eapi.ShowCursor()

-- Random numbers repeat after the same seed.
eapi.RandomSeed(42)
local r1, r2, r3 = eapi.Random(), eapi.Random(), eapi.Random()
eapi.RandomSeed(42)
say("random", r1, r2, r3, eapi.Random() == r1 and eapi.Random() == r2 and eapi.Random() == r3)

-- Cameras: drawing order wraps; a boundary keeps the view inside.
local c1 = eapi.NewCamera(w)
local c2 = eapi.NewCamera(w, nil, nil, nil, 1)
say("cameras", eapi.NextCamera(c1) == c2, eapi.NextCamera(c2) == c1)
eapi.SetBoundary(c1, {l = -1000, r = 1000, b = -1000, t = 1000})
eapi.SetPos(c1, {5000, -5000})
local p = eapi.GetPos(c1)
say("camera at", p.x, p.y)
eapi.SetBoundary(c1, nil)

-- The scene: a floor, a sensor on the floor's top edge, a ball above them.
local floorBody = eapi.NewBody(w, {0, 0})
local floor = eapi.NewShape(floorBody, nil, {l = -50, r = 50, b = -10, t = 0}, "floor")
local sensor = eapi.NewShape(eapi.NewBody(w, {0, 0}), nil, {l = 0, r = 10, b = -5, t = 0}, "sensor")
local ball = eapi.NewBody(w, {0, 20})
local ballShape = eapi.NewShape(ball, nil, {l = 0, r = 10, b = 0, t = 10}, "ball")
local names = {[floor] = "floor", [sensor] = "sensor", [ballShape] = "ball"}
local function name(s)
    return s and names[s] or "nil"
end
local found = eapi.SelectShape(w, {-40, -5})
say("select", eapi.GetGroup(found), eapi.SelectShape(w, {-40, -5}, "ball"),
    name(eapi.SelectShape(w, {5, -5}, "sensor")), eapi.SelectShape(w, {900, 900}))
eapi.SetVel(ball, {0, -62.5})

local landings = 0
-- The sensor is handled first (priority 5) and silences its contact.
eapi.Collide(w, "ball", "sensor", function(A, B, r, new)
    say("step", steps, "sensor", name(A), name(B), box(r), new)
    return true
end, false, 5)
eapi.Collide(w, "ball", "floor", function(tag, A, B, r, new)
    say("step", steps, tag, name(A), name(B), box(r), new)
    if not new then
        return
    end
    landings = landings + 1
    if landings == 1 then
        -- Bounce, and fall again ten steps later.
        eapi.SetVel(ball, {0, 62.5})
        eapi.AddTimer(ball, 0.16, function() eapi.SetVel(ball, {0, -62.5}) end)
    else
        eapi.SetVel(ball, {0, 0})
        eapi.Destroy(eapi.GetBody(B))
        eapi.AddTimer(w, 0.048, function()
            say("after", steps, "floor", eapi.What(floor), "select", eapi.SelectShape(w, {-40, -5}))
            eapi.Quit()
        end)
    end
end, false, 1, "floor")

-- Refusals, caught.
local function caught(what, ok, msg)
    say(what, ok, msg)
end
caught("bind", pcall(eapi.BindKeyboard, 5))
caught("remove", pcall(eapi.Collide, w, "ball", "floor", nil, true))
caught("long", pcall(eapi.Collide, w, string.rep("g", 30), "floor", print))
caught("boundary", pcall(eapi.SetBoundary, c1, {l = 0, r = 10, b = 0, t = 10}))
caught("random", pcall(eapi.Random, 1, 6))
caught("next", pcall(eapi.NextCamera, nil))
caught("point", pcall(eapi.SelectShape, w, {0.5, 0}))
