-- Drives the script API through real frames: motion, step functions, timers,
-- hierarchy, pausing, stale handles and starting over. Everything it observes
-- goes to standard error, one fact per line; the last timer quits.
local function say(...)
    io.stderr:write("frames: ", table.concat({...}, " "), "\n")
end
local function xy(v)
    return string.format("%.3f,%.3f", v.x, v.y)
end
local function caught(what, ok, msg)
    say(what, tostring(ok), tostring(msg))
end

-- 16 ms steps: with POMYL_FRAME_MS=16 the world takes one step per frame.
local w = eapi.NewWorld("frames", 16, {l = -1000, r = 1000, b = -1000, t = 1000}, 64)
eapi.NewCamera(w)

-- Counts the world's steps: a step function on its static body.
local steps = 0
eapi.SetStep(w, function() steps = steps + 1 end)

-- Velocity moves a body through the standard step function.
local mover = eapi.NewBody(w, {0, 0})
eapi.SetVel(mover, {125, -62.5})

-- A script step function that moves its own body one unit per step.
local walker = eapi.NewBody(w, {0, 0})
eapi.SetStep(walker, function(dx, body)
    local p = eapi.GetPos(body)
    eapi.SetPos(body, {p.x + dx, p.y})
end, 1)

-- Timers: due order, equal times in the order they were added, and the step
-- (one per frame) at which each fires.
local order = {}
local function mark(name)
    return function() order[#order + 1] = name .. "@" .. steps end
end
eapi.AddTimer(w, 0.16, mark("b"))
eapi.AddTimer(w, 0.048, mark("a"))
eapi.AddTimer(w, 0.16, mark("c"))
local cancelled = eapi.AddTimer(w, 0.1, mark("never"))
eapi.CancelTimer(cancelled)
eapi.CancelTimer(cancelled)

-- A timer that adds itself again: fires every 10 steps, five times.
local ticks = {}
local function tick(owner)
    ticks[#ticks + 1] = steps
    if #ticks < 5 then
        eapi.AddTimer(owner, 0.16, tick)
    end
end
eapi.AddTimer(w, 0.16, tick)

-- A child linked to a moving parent keeps its absolute position, then moves
-- with the parent.
local parent = eapi.NewBody(w, {100, 100})
local child = eapi.NewBody(w, {130, 90})
eapi.Link(child, parent)
say("linked child at", xy(eapi.GetPos(child)))
eapi.SetVel(parent, {0, 62.5})

-- A paused body in a running world stays; a paused world does not step at all.
local held = eapi.NewBody(w, {0, 0})
eapi.SetVel(held, {62.5, 0})
eapi.Pause(held)
local pw = eapi.NewWorld("paused", 16, {l = -1000, r = 1000, b = -1000, t = 1000}, 64)
local drifter = eapi.NewBody(pw, {0, 0})
eapi.SetVel(drifter, {62.5, 0})
eapi.AddTimer(pw, 0.016, function()
    say("paused world timer at", xy(eapi.GetPos(drifter)), eapi.GetTime(pw))
end)
eapi.Pause(pw)

-- Stale handles after Destroy, and refused arguments with their exact texts.
local gone = eapi.NewBody(w, {0, 0})
local goneTimer = eapi.AddTimer(gone, 0.016, mark("gone"))
eapi.Destroy(gone)
eapi.CancelTimer(goneTimer)
caught("stale GetPos", pcall(eapi.GetPos, gone))
caught("stale Destroy", pcall(eapi.Destroy, gone))
caught("stale Link", pcall(eapi.Link, mover, gone))
caught("negative timer", pcall(eapi.__AddTimer, w, -1, 1, 0))
caught("count", pcall(eapi.SetVel, mover))
caught("step args", pcall(eapi.__SetStep, mover, nil, 4))
caught("unlink static", pcall(eapi.Unlink, eapi.GetBody(w)))

-- After 50 steps (0.8 s of the world's time): report, resume the paused world,
-- and quit 10 steps later.
eapi.AddTimer(w, 0.8, function()
    say("steps", steps, "time", string.format("%.3f", (eapi.GetTime(w))))
    say("mover at", xy(eapi.GetPos(mover)))
    say("walker at", xy(eapi.GetPos(walker)))
    say("child at", xy(eapi.GetPos(child)), "absolute", xy(eapi.GetPos(child, eapi.GetBody(w))))
    say("held at", xy(eapi.GetPos(held)))
    say("drifter at", xy(eapi.GetPos(drifter)), "time", (eapi.GetTime(pw)))
    say("order", table.concat(order, " "))
    say("ticks", table.concat(ticks, " "))
    eapi.Resume(pw)
    eapi.Resume(held)
    eapi.AddTimer(w, 0.16, function()
        say("steps", steps)
        say("held at", xy(eapi.GetPos(held)))
        -- Start over: both worlds go at the end of this frame; a new one runs on.
        eapi.Clear()
        say("cleared", tostring(next(eapi.idToObjectMap)), eapi.What(w))
        local again = eapi.NewWorld("again", 16, {l = 0, r = 100, b = 0, t = 100}, 10)
        eapi.AddTimer(again, 0.032, function()
            say("again at", (eapi.GetTime(again)), "old world", eapi.What(w))
            eapi.Quit()
        end)
    end)
end)
