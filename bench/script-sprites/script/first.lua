-- Scripted sprite benchmark: 4000 tiles cut from one sprite sheet, whose
-- colour, angle and frame a Lua step function changes every frame (three
-- eapi calls per tile per frame). bench/love-script-sprites is the same scene
-- in LÖVE; bench/script-sprites-vs-love runs the two in turns.
--
-- The world steps every 16 ms and the benchmark runs with POMYL_FRAME_MS=16,
-- so every frame is exactly one world step plus drawing. The step function of
-- the world's static body changes the tiles and reads os.clock(), the
-- process's processor time (the runner sets LP_NUM_THREADS=0 so that Mesa
-- draws in the main thread and its work is counted): the time between two
-- calls is one whole frame. After WARMUP frames it records FRAMES frames,
-- prints a RESULT line and quits.
--
-- Environment: BENCH_N (default 4000), BENCH_FRAMES (default 300),
-- BENCH_WARMUP (default 60).

local N = tonumber(os.getenv("BENCH_N") or "4000")
local FRAMES = tonumber(os.getenv("BENCH_FRAMES") or "300")
local WARMUP = tonumber(os.getenv("BENCH_WARMUP") or "60")
local W, H, S = 800, 600, 32

-- The sprite sheet: four 32 x 32 frames side by side, each its own colour,
-- written as a 24-bit BMP (rows bottom-up, no padding at 128 pixels).
local function le(n, bytes)
    local t = {}
    for i = 1, bytes do
        t[i] = string.char(n % 256)
        n = math.floor(n / 256)
    end
    return table.concat(t)
end
local function write_sheet(path)
    local w, h = 4 * S, S
    local colours = {{255, 204, 77}, {77, 204, 255}, {255, 77, 204}, {204, 255, 77}}
    local rows = {}
    for y = 0, h - 1 do
        local px = {}
        for x = 0, w - 1 do
            local c = colours[math.floor(x / S) + 1]
            -- A darker border shows the rotation.
            local edge = (x % S) < 2 or (x % S) >= S - 2 or y < 2 or y >= h - 2
            local k = edge and 0.5 or 1
            px[#px + 1] = string.char(math.floor(c[3] * k), math.floor(c[2] * k),
                                      math.floor(c[1] * k))
        end
        rows[#rows + 1] = table.concat(px)
    end
    local data = table.concat(rows)
    local f = assert(io.open(path, "wb"))
    f:write("BM", le(54 + #data, 4), le(0, 4), le(54, 4))
    f:write(le(40, 4), le(w, 4), le(h, 4), le(1, 2), le(24, 2), le(0, 4), le(#data, 4),
            le(2835, 4), le(2835, 4), le(0, 4), le(0, 4))
    f:write(data)
    f:close()
end

local tmp = os.tmpname()
local sheetPath = tmp .. ".bmp"
write_sheet(sheetPath)
local sheet = eapi.ChopImage(sheetPath, {S, S})
os.remove(sheetPath)
os.remove(tmp)

local w = eapi.NewWorld("bench", 16, {l = -2000, r = 2000, b = -2000, t = 2000}, 64)
eapi.NewCamera(w)

-- A fixed generator, so that every run builds the same scene.
local seed = 12345
local function rnd()
    seed = (seed * 1103515245 + 12345) % 2147483648
    return seed / 2147483648
end

local tiles = {}
for i = 1, N do
    tiles[i] = eapi.NewTile(w, {rnd() * (W - S) - W / 2, rnd() * (H - S) - H / 2}, nil, sheet)
end

local SetColor, SetAngle, SetFrame = eapi.SetColor, eapi.SetAngle, eapi.SetFrame
local pivot = {S / 2, S / 2}
local frame, last = 0, nil
local times = {}

local function median(t)
    table.sort(t)
    local n = #t
    if n % 2 == 1 then
        return t[(n + 1) / 2]
    end
    return (t[n / 2] + t[n / 2 + 1]) / 2
end

eapi.SetStep(w, function()
    local now = os.clock()
    if frame > WARMUP then
        times[#times + 1] = (now - last) * 1000
    end
    last = now
    frame = frame + 1
    if #times == FRAMES then
        local sorted = {}
        for i = 1, #times do
            sorted[i] = times[i]
        end
        io.stderr:write(("RESULT bench=script-sprites lua=\"%s\" n=%d frames=%d median_ms=%.3f\n")
            :format(jit and jit.version or _VERSION, N, FRAMES, median(sorted)))
        eapi.Quit()
    end
    -- Every tile changes colour, angle and frame every frame.
    local f = frame
    for i = 1, N do
        local t = tiles[i]
        local k = (i + f) % 64
        SetColor(t, {r = 0.5 + k / 128, g = 1 - k / 128, b = 0.75, a = 1})
        SetAngle(t, (i + f) * 0.01, pivot)
        SetFrame(t, (i + f) % 4)
    end
end)
