-- Script-callback benchmark: 4000 bodies, each with a small untextured tile,
-- moved by SetVel; in the "callbacks" mode 1000 of them also get a script step
-- function and a script timer that adds itself again every step.
--
-- The world steps every 16 ms and the benchmark runs with POMYL_FRAME_MS=16,
-- so every frame is exactly one world step plus drawing. A step and an
-- after-step function on the world's static body (present in both modes) read
-- os.clock(), the process's processor time: they give each frame's time and
-- each world step's time (the steps, timers and collisions of all bodies,
-- without drawing). After WARMUP frames it records FRAMES frames, prints a
-- RESULT line and quits.
--
-- Environment: BENCH_MODE = "plain" (default) or "callbacks";
-- BENCH_FRAMES (default 500), BENCH_WARMUP (default 100).

local BODIES, SCRIPTED = 4000, 1000
local mode = os.getenv("BENCH_MODE") or "plain"
local FRAMES = tonumber(os.getenv("BENCH_FRAMES") or "500")
local WARMUP = tonumber(os.getenv("BENCH_WARMUP") or "100")
assert(mode == "plain" or mode == "callbacks", "BENCH_MODE must be plain or callbacks")

local w = eapi.NewWorld("bench", 16, {l = -2000, r = 2000, b = -2000, t = 2000}, 64)
eapi.NewCamera(w)

-- A fixed generator, so that both modes build the same scene.
local seed = 12345
local function rnd()
    seed = (seed * 1103515245 + 12345) % 2147483648
    return seed / 2147483648
end

local stepCalls, timerCalls = 0, 0
local function onStep(body)
    stepCalls = stepCalls + 1
end
local function onTimer(body)
    timerCalls = timerCalls + 1
    eapi.AddTimer(body, 0.016, onTimer)
end

for i = 1, BODIES do
    local b = eapi.NewBody(w, {rnd() * 600 - 300, rnd() * 440 - 220})
    eapi.NewTile(b, {-2, -2}, {4, 4})
    eapi.SetVel(b, {rnd() * 20 - 10, rnd() * 20 - 10})
    if mode == "callbacks" and i <= SCRIPTED then
        eapi.SetStep(b, onStep)
        eapi.AddTimer(b, 0.016, onTimer)
    end
end

local frame, last, stepStart = 0, nil, 0
local frameTimes, stepTimes = {}, {}
local callsAtStart = 0

local function median(t)
    table.sort(t)
    local n = #t
    if n % 2 == 1 then
        return t[(n + 1) / 2]
    end
    return (t[n / 2] + t[n / 2 + 1]) / 2
end

-- The static body steps first in every phase: its step function opens the
-- world step, its after-step function runs once every body has stepped and
-- every timer has fired.
eapi.SetStep(w, function()
    local now = os.clock()
    stepStart = now
    frame = frame + 1
    if frame > WARMUP then
        -- Callbacks of the measured frames only: this frame's run after here.
        if frame == WARMUP + 1 then
            callsAtStart = stepCalls + timerCalls
        end
        frameTimes[#frameTimes + 1] = now - last
    end
    last = now
end)
eapi.SetAfterStep(w, function()
    if frame > WARMUP then
        stepTimes[#stepTimes + 1] = os.clock() - stepStart
    end
    if #frameTimes == FRAMES then
        local calls = (stepCalls + timerCalls - callsAtStart) / FRAMES
        local lua = jit and jit.version or _VERSION
        io.stderr:write(string.format(
            "RESULT lua=%q mode=%s bodies=%d frames=%d median_frame_ms=%.3f " ..
            "median_step_ms=%.3f callbacks_per_frame=%.1f\n",
            lua, mode, BODIES, FRAMES, median(frameTimes) * 1000, median(stepTimes) * 1000,
            calls))
        eapi.Quit()
    end
end)
