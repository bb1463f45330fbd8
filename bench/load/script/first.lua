-- Load and soak scenes, one per run, chosen by BENCH_SCENE (bench/load-run
-- runs them all and collects their RESULT lines):
--
--   bodies   BENCH_N bodies (default 50000), each with a shape and a tile,
--            moving: processor time per frame (median, 95th percentile) and
--            per world step, over BENCH_FRAMES frames after BENCH_WARMUP.
--   timers   BENCH_N script timers (default 100000) spread over 1000 bodies,
--            due evenly over the next 100 steps: the time to add them, then
--            the time of those 100 steps.
--   soak     BENCH_FRAMES frames (default 100000); in each, the 20 bodies of
--            the previous frame are destroyed and 20 new ones made, each
--            with a step function (which runs once). Resident memory, script heap, id map
--            size and live bodies at frame 1000 and at the end.
--   crowded  BENCH_N shapes (default 10000) in one grid cell, all crossing a
--            cell border in every step: processor time per world step.
--
-- Times are os.clock() differences (processor time of the process), taken in
-- the static body's step and after-step, which open and close every world
-- step. Run with POMYL_FRAME_MS=16, so that every frame is one world step.

local scene = os.getenv("BENCH_SCENE") or "bodies"
local function env(name, default)
    return tonumber(os.getenv(name) or default)
end

local w = eapi.NewWorld("load", 16, {l = -4096, r = 4096, b = -4096, t = 4096}, 64)
eapi.NewCamera(w)

local seed = 12345
local function rnd()
    seed = (seed * 1103515245 + 12345) % 2147483648
    return seed / 2147483648
end

local function sorted(t)
    local c = {}
    for i = 1, #t do
        c[i] = t[i]
    end
    table.sort(c)
    return c
end
local function median(t)
    local c = sorted(t)
    local n = #c
    return n % 2 == 1 and c[(n + 1) / 2] or (c[n / 2] + c[n / 2 + 1]) / 2
end
local function percentile(t, p)
    local c = sorted(t)
    return c[math.max(1, math.ceil(#c * p))]
end
local function lua_version()
    return jit and jit.version or _VERSION
end

-- Resident memory of the process in kB.
local function rss_kb()
    local f = io.open("/proc/self/status")
    if not f then
        return -1
    end
    for line in f:lines() do
        local kb = line:match("^VmRSS:%s+(%d+)")
        if kb then
            f:close()
            return tonumber(kb)
        end
    end
    f:close()
    return -1
end

local function id_count()
    local n = 0
    for _ in pairs(eapi.idToObjectMap) do
        n = n + 1
    end
    return n
end

local stepStart, lastStart = 0, nil
local onFrame -- the scene's work at the start of every world step (may be nil)
local onStepDone -- called with (frame ms, step ms) after every world step

eapi.SetStep(w, function()
    local now = os.clock()
    local frameMs = lastStart and (now - lastStart) * 1000 or nil
    lastStart, stepStart = now, now
    if onFrame then
        onFrame(frameMs)
    end
end)
eapi.SetAfterStep(w, function()
    if onStepDone then
        onStepDone((os.clock() - stepStart) * 1000)
    end
end)

if scene == "bodies" then
    local N = env("BENCH_N", 50000)
    local FRAMES, WARMUP = env("BENCH_FRAMES", 200), env("BENCH_WARMUP", 20)
    for i = 1, N do
        local b = eapi.NewBody(w, {rnd() * 300 - 150, rnd() * 220 - 110})
        eapi.NewTile(b, {-1, -1}, {2, 2})
        eapi.NewShape(b, nil, {l = -1, r = 1, b = -1, t = 1}, "thing")
        eapi.SetVel(b, {rnd() * 20 - 10, rnd() * 20 - 10})
    end
    local frame, frames, steps = 0, {}, {}
    onFrame = function(frameMs)
        frame = frame + 1
        if frame > WARMUP + 1 then
            frames[#frames + 1] = frameMs
        end
        if #frames == FRAMES then
            print(string.format("RESULT scene=bodies lua=%q bodies=%d frames=%d "
                                    .. "frame_ms_median=%.3f frame_ms_p95=%.3f step_ms_median=%.3f",
                                lua_version(), N, FRAMES, median(frames), percentile(frames, 0.95),
                                median(steps)))
            eapi.Quit()
        end
    end
    onStepDone = function(stepMs)
        if frame > WARMUP then
            steps[#steps + 1] = stepMs
        end
    end
elseif scene == "timers" then
    local N, BODIES, SPAN = env("BENCH_N", 100000), 1000, 100
    local stepSec = 0.016
    local fired = 0
    local function onTimer()
        fired = fired + 1
    end
    local bodies = {}
    for i = 1, BODIES do
        bodies[i] = eapi.NewBody(w, {0, 0})
    end
    local t0 = os.clock()
    for i = 0, N - 1 do
        -- Due in step 1..SPAN of the bodies' clocks (a step's worth early,
        -- so rounding cannot push a timer into the next step).
        local due = (i % SPAN + 1) * stepSec - stepSec / 2
        eapi.AddTimer(bodies[i % BODIES + 1], due, onTimer)
    end
    local addMs = (os.clock() - t0) * 1000
    local steps = {}
    onStepDone = function(stepMs)
        steps[#steps + 1] = stepMs
        if #steps == SPAN + 1 then
            local total = 0
            for i = 1, SPAN + 1 do
                total = total + steps[i]
            end
            print(string.format("RESULT scene=timers lua=%q timers=%d bodies=%d fired=%d "
                                    .. "add_ms=%.1f steps=%d steps_total_ms=%.1f step_ms_median=%.3f "
                                    .. "step_ms_max=%.3f ids_left=%d",
                                lua_version(), N, BODIES, fired, addMs, SPAN + 1, total,
                                median(steps), percentile(steps, 1), id_count()))
            eapi.Quit()
        end
    end
elseif scene == "soak" then
    local FRAMES, PER_FRAME, START = env("BENCH_FRAMES", 100000), 20, 1000
    local live, steps = {}, 0
    local function onStep()
        steps = steps + 1
    end
    local frame = 0
    local function sample()
        collectgarbage("collect")
        return string.format("rss_kb=%d lua_kb=%.0f ids=%d live_bodies=%d", rss_kb(),
                             collectgarbage("count"), id_count(), #live)
    end
    local first
    -- Made in the after-step phase, so that each body steps once (in the
    -- next world step) before it is destroyed.
    onStepDone = function()
        frame = frame + 1
        for i = 1, #live do
            eapi.Destroy(live[i])
        end
        for i = 1, PER_FRAME do
            local b = eapi.NewBody(w, {rnd() * 100, rnd() * 100})
            eapi.SetStep(b, function(x)
                onStep()
            end)
            live[i] = b
        end
        if frame == START then
            first = sample()
        elseif frame == FRAMES then
            print(string.format("RESULT scene=soak lua=%q frames=%d bodies_per_frame=%d "
                                    .. "body_pool=51000 step_calls=%d start: %s end: %s",
                                lua_version(), FRAMES, PER_FRAME, steps, first, sample()))
            eapi.Quit()
        end
    end
elseif scene == "crowded" then
    local N = env("BENCH_N", 10000)
    local FRAMES, WARMUP = env("BENCH_FRAMES", 60), env("BENCH_WARMUP", 5)
    -- Every shape sits just left of the border between cells 0 and 1 (x = 64)
    -- when the body is at 0, and just right of it when the body is at 2.
    local mover = eapi.NewBody(w, {0, 0})
    for i = 1, N do
        eapi.NewShape(mover, nil, {l = 62, r = 63, b = 10, t = 11}, "crowd")
    end
    local frame, steps = 0, {}
    onFrame = function()
        frame = frame + 1
        eapi.SetPos(mover, {frame % 2 == 1 and 2 or 0, 0})
    end
    onStepDone = function(stepMs)
        if frame > WARMUP then
            steps[#steps + 1] = stepMs
        end
        if #steps == FRAMES then
            print(string.format("RESULT scene=crowded lua=%q shapes=%d frames=%d "
                                    .. "step_ms_median=%.3f us_per_shape=%.3f",
                                lua_version(), N, FRAMES, median(steps),
                                median(steps) * 1000 / N))
            eapi.Quit()
        end
    end
else
    error("BENCH_SCENE must be bodies, timers, soak or crowded")
end
