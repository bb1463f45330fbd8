-- A small game played with the keyboard, for recording and replay: a paddle
-- moved by the arrow keys among balls that bounce off walls and off each
-- other. The balls' places come from a seed read from GAME_SEED, as a game
-- seeding from the clock would; Space ends the game a little later. Input
-- callbacks write what they got and the world step they came after.
local function say(...)
    local parts = {...}
    for i = 1, select("#", ...) do
        parts[i] = tostring(parts[i])
    end
    io.stderr:write("rp: ", table.concat(parts, " "), "\n")
end

-- 16 ms steps: with POMYL_FRAME_MS=16 the world takes one step per frame.
local w = eapi.NewWorld("play", 16, {l = -400, r = 400, b = -400, t = 400}, 32)
local steps = 0
-- A driver that types into the window waits for READY_FILE: by the first step
-- the window is the one the game keeps. (Made outside the world's state, so a
-- replay without it hashes alike.)
local ready = os.getenv("READY_FILE")
eapi.SetStep(w, function()
    steps = steps + 1
    if ready and steps == 1 then
        io.open(ready, "w"):close()
    end
end)

eapi.RandomSeed(tonumber(os.getenv("GAME_SEED") or "1"))
local function pick(lo, hi)
    return lo + eapi.Random() % (hi - lo + 1)
end
say("first random", eapi.Random())

-- Walls of a 400 x 400 box.
local walls = eapi.NewBody(w, {0, 0})
eapi.NewShape(walls, nil, {l = -210, r = -200, b = -210, t = 210}, "wall")
eapi.NewShape(walls, nil, {l = 200, r = 210, b = -210, t = 210}, "wall")
eapi.NewShape(walls, nil, {l = -210, r = 210, b = -210, t = -200}, "wall")
eapi.NewShape(walls, nil, {l = -210, r = 210, b = 200, t = 210}, "wall")

local balls = {}
for i = 1, 12 do
    local b = eapi.NewBody(w, {pick(-180, 170), pick(-180, 170)})
    eapi.NewShape(b, nil, {l = 0, r = 10, b = 0, t = 10}, "ball")
    eapi.SetVel(b, {pick(-90, 90), pick(-90, 90)})
    balls[i] = b
end
local paddle = eapi.NewBody(w, {0, -150})
eapi.NewShape(paddle, nil, {l = -20, r = 20, b = 0, t = 6}, "paddle")

-- A ball turns back along the axis it hit on.
local function bounce(A, B, r, new)
    if not new then
        return
    end
    local ball = eapi.GetBody(A)
    local v = eapi.GetVel(ball)
    local wide = r.r - r.l
    local tall = r.t - r.b
    if wide < tall then
        eapi.SetVel(ball, {-v.x, v.y})
    else
        eapi.SetVel(ball, {v.x, -v.y})
    end
end
eapi.Collide(w, "ball", "wall", bounce)
eapi.Collide(w, "ball", "paddle", bounce)
eapi.Collide(w, "ball", "ball", bounce)

-- Every half second a ball speeds up a little.
local turn = 0
local function nudge()
    turn = turn % 12 + 1
    local v = eapi.GetVel(balls[turn])
    eapi.SetVel(balls[turn], {v.x * 1.25, v.y * 1.25})
    eapi.AddTimer(w, 0.5, nudge)
end
eapi.AddTimer(w, 0.5, nudge)

local push = 40
local moves = {Left = {-push, 0}, Right = {push, 0}, Up = {0, push}, Down = {0, -push}}
eapi.BindKeyboard(function(key, down)
    local name = eapi.GetKeyName(key.keycode)
    say("key", name, down, "at step", steps)
    if moves[name] then
        eapi.SetVel(paddle, down and moves[name] or {0, 0})
    elseif name == "Space" and not down then
        eapi.AddTimer(w, 0.2, function()
            say("quit at step", steps)
            eapi.Quit()
        end)
    end
end)
eapi.BindJoystickButton(function(joy, button, down)
    say("button", joy, button, down, "at step", steps)
end)
eapi.BindJoystickAxis(function(joy, axis, value)
    say("axis", joy, axis, value, "at step", steps)
end)
