-- Frame clock for bench/demo-vs-love: runs games/demo's own first script
-- (copied beside this file as script/demo.lua), then adds a world of its own
-- that steps once per frame (the runner sets POMYL_FRAME_MS=16) and reads
-- os.clock(), the processor time of the whole process. After BENCH_WARMUP
-- frames (default 60) it starts counting; BENCH_FRAMES frames later (default
-- 600) it prints
--   RESULT bench=demo frames=F cpu_ms_per_frame=X
-- on standard error and quits. The demo itself runs unchanged.
dofile("script/demo.lua")

local WARMUP = tonumber(os.getenv("BENCH_WARMUP") or "60")
local FRAMES = tonumber(os.getenv("BENCH_FRAMES") or "600")
local clock = eapi.NewWorld("bench clock", 16, {l = 0, r = 64, b = 0, t = 64}, 64)
local frame, start = 0, nil
eapi.SetStep(clock, function()
    if frame == WARMUP then
        start = os.clock()
    elseif frame == WARMUP + FRAMES then
        io.stderr:write(("RESULT bench=demo lua=\"%s\" frames=%d cpu_ms_per_frame=%.3f\n")
            :format(jit and jit.version or _VERSION, FRAMES, (os.clock() - start) * 1000 / FRAMES))
        eapi.Quit()
    end
    frame = frame + 1
end)
