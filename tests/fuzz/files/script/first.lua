-- The file fuzzer: a small image, sound or music file made here, mutated
-- (cut at every length, header fields set to 0, -1, 2^31 and beyond, bits
-- flipped), each mutation written to a file of its own and loaded through
-- the script function a game would use: NewSpriteList for images, PlaySound
-- for sounds, PlayMusic for music (played for a few steps, so that the mixer
-- reads it). A file must load or be refused with the engine's message; a
-- crash, a hang or a sanitizer report is a fault, and so is a cut file that
-- loads. scripts/fuzz-files runs it and judges the runs.
--
-- Environment:
--   POMYL_FUZZ_FORMAT  png, bmp, tga, tgarle, wav (sounds), ogg (sounds),
--                      wavmusic or oggmusic
--   POMYL_FUZZ_FIRST, POMYL_FUZZ_LAST  the mutations to make (numbers from 1;
--                      the first ones are the cuts, one per length)
--   POMYL_FUZZ_STEP    make only every STEP-th of them (default 1)
--   POMYL_FUZZ_DIR     a folder for the files (and the base Ogg file, made by
--                      the runner from base.wav, which this script writes)
--
-- Lines on standard error: "fuzz: try N cut|mutated" before a file is loaded,
-- then "fuzz: loaded N" or "fuzz: refused N: MESSAGE" (images; a refused
-- sound or music file ends the program with its fatal line), and
-- "fuzz: done" at the end.

local format = os.getenv("POMYL_FUZZ_FORMAT") or "png"
local first = tonumber(os.getenv("POMYL_FUZZ_FIRST") or "1") or 1
local last = tonumber(os.getenv("POMYL_FUZZ_LAST") or "100") or 100
local step = tonumber(os.getenv("POMYL_FUZZ_STEP") or "1") or 1
local dir = os.getenv("POMYL_FUZZ_DIR") or "."

-- ---- Bytes ------------------------------------------------------------------
-- Lua 5.1 has no bit operations: everything below works on whole numbers.

local function le(v, n)
    local t = {}
    for i = 1, n do
        t[i] = string.char(v % 256)
        v = math.floor(v / 256)
    end
    return table.concat(t)
end

local function be(v, n)
    return le(v, n):reverse()
end

local function xor(a, b)
    local r, bit = 0, 1
    while a > 0 or b > 0 do
        if a % 2 ~= b % 2 then
            r = r + bit
        end
        a, b, bit = math.floor(a / 2), math.floor(b / 2), bit * 2
    end
    return r
end

-- CRC-32 of PNG chunks (reflected, polynomial 0xEDB88320).
local crcTable = {}
for n = 0, 255 do
    local c = n
    for _ = 1, 8 do
        if c % 2 == 1 then
            c = xor(0xEDB88320, math.floor(c / 2))
        else
            c = math.floor(c / 2)
        end
    end
    crcTable[n] = c
end

local function crc32(s)
    local c = 0xFFFFFFFF
    for i = 1, #s do
        c = xor(crcTable[xor(c, s:byte(i)) % 256], math.floor(c / 256))
    end
    return xor(c, 0xFFFFFFFF)
end

-- CRC of Ogg pages (not reflected, polynomial 0x04C11DB7, start 0).
local oggTable = {}
for n = 0, 255 do
    local c = n * 16777216
    for _ = 1, 8 do
        if c >= 2147483648 then
            c = xor((c - 2147483648) * 2, 0x04C11DB7)
        else
            c = c * 2
        end
    end
    oggTable[n] = c
end

local function oggCrc(s)
    local c = 0
    for i = 1, #s do
        local top = math.floor(c / 16777216)
        c = xor((c % 16777216) * 256, oggTable[xor(top, s:byte(i))])
    end
    return c
end

-- ---- Base files -------------------------------------------------------------
-- 5 x 3 pixels (an odd width: BMP rows are padded), distinct colours.

local W, H = 5, 3
local function pixel(x, y) -- r, g, b, a
    return (x * 50) % 256, (y * 80) % 256, ((x + y) * 30) % 256, 255 - x * 10
end

local function makeBmp()
    local rows = {}
    local pad = (4 - (W * 3) % 4) % 4
    for y = H - 1, 0, -1 do -- bottom-up
        for x = 0, W - 1 do
            local r, g, b = pixel(x, y)
            rows[#rows + 1] = string.char(b, g, r)
        end
        rows[#rows + 1] = string.rep("\0", pad)
    end
    local pixels = table.concat(rows)
    return "BM" .. le(54 + #pixels, 4) .. le(0, 4) .. le(54, 4) .. le(40, 4) .. le(W, 4)
        .. le(H, 4) .. le(1, 2) .. le(24, 2) .. le(0, 4) .. le(#pixels, 4) .. le(2835, 4)
        .. le(2835, 4) .. le(0, 4) .. le(0, 4) .. pixels
end

local function tgaPixel(x, y)
    local r, g, b, a = pixel(x, y)
    return string.char(b, g, r, a)
end

local function makeTga(rle)
    local out = {string.char(0, 0, rle and 10 or 2) .. le(0, 5) .. le(0, 4) .. le(W, 2)
        .. le(H, 2) .. string.char(32, 0x28)}
    for y = 0, H - 1 do
        if rle then
            -- a run of the first pixel twice, then the rest raw
            out[#out + 1] = string.char(0x81) .. tgaPixel(0, y)
            out[#out + 1] = string.char(W - 3)
            for x = 2, W - 1 do
                out[#out + 1] = tgaPixel(x, y)
            end
        else
            for x = 0, W - 1 do
                out[#out + 1] = tgaPixel(x, y)
            end
        end
    end
    return table.concat(out)
end

local function chunk(kind, data)
    return be(#data, 4) .. kind .. data .. be(crc32(kind .. data), 4)
end

local function makePng()
    local raw = {}
    for y = 0, H - 1 do
        raw[#raw + 1] = "\0"
        for x = 0, W - 1 do
            raw[#raw + 1] = string.char(pixel(x, y))
        end
    end
    raw = table.concat(raw)
    -- zlib with one stored block; Adler-32 at the end
    local a, b = 1, 0
    for i = 1, #raw do
        a = (a + raw:byte(i)) % 65521
        b = (b + a) % 65521
    end
    local z = "\120\1" .. "\1" .. le(#raw, 2) .. le(65535 - #raw, 2) .. raw .. be(b * 65536 + a, 4)
    return "\137PNG\r\n\26\n" .. chunk("IHDR", be(W, 4) .. be(H, 4) .. string.char(8, 6, 0, 0, 0))
        .. chunk("IDAT", z) .. chunk("IEND", "")
end

local function makeWav()
    local samples = {}
    for i = 0, 199 do
        local v = math.floor(math.sin(i / 5) * 12000)
        samples[#samples + 1] = le(v % 65536, 2)
    end
    local data = table.concat(samples)
    return "RIFF" .. le(36 + #data, 4) .. "WAVE" .. "fmt " .. le(16, 4) .. le(1, 2) .. le(1, 2)
        .. le(22050, 4) .. le(44100, 4) .. le(2, 2) .. le(16, 2) .. "data" .. le(#data, 4) .. data
end

local function readFile(path)
    local f = assert(io.open(path, "rb"))
    local s = f:read("*a")
    f:close()
    return s
end

local function writeFile(path, s)
    local f = assert(io.open(path, "wb"))
    f:write(s)
    f:close()
end

local base, ext, kind
if format == "png" then
    base, ext, kind = makePng(), "png", "image"
elseif format == "bmp" then
    base, ext, kind = makeBmp(), "bmp", "image"
elseif format == "tga" then
    base, ext, kind = makeTga(false), "tga", "image"
elseif format == "tgarle" then
    base, ext, kind = makeTga(true), "tga", "image"
elseif format == "wav" or format == "wavmusic" then
    base, ext = makeWav(), "wav"
    kind = format == "wav" and "sound" or "music"
elseif format == "ogg" or format == "oggmusic" then
    base, ext = readFile(dir .. "/base.ogg"), "ogg"
    kind = format == "ogg" and "sound" or "music"
else
    error("unknown POMYL_FUZZ_FORMAT " .. format)
end
writeFile(dir .. "/base.wav", makeWav()) -- the runner encodes base.ogg from it

-- ---- Mutations --------------------------------------------------------------

-- Header fields by format: byte offset (from 0), size in bytes, big-endian.
local oggId = format:sub(1, 3) == "ogg" and 27 + base:byte(27) or 0
local fields = {
    png = {{8, 4, true}, {16, 4, true}, {20, 4, true}, {24, 1}, {25, 1}, {26, 1}, {27, 1},
        {28, 1}, {33, 4, true}},
    bmp = {{2, 4}, {10, 4}, {14, 4}, {18, 4}, {22, 4}, {26, 2}, {28, 2}, {30, 4}, {34, 4},
        {46, 4}},
    tga = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {5, 2}, {7, 1}, {12, 2}, {14, 2}, {16, 1}, {17, 1}},
    wav = {{4, 4}, {16, 4}, {20, 2}, {22, 2}, {24, 4}, {28, 4}, {32, 2}, {34, 2}, {40, 4},
        {36, 4, true}},
    ogg = {{4, 1}, {5, 1}, {26, 1}, {27, 1}, {oggId + 7, 4}, {oggId + 11, 1}, {oggId + 12, 4},
        {oggId + 28, 1}},
}
fields.tgarle = fields.tga
fields.wavmusic = fields.wav
fields.oggmusic = fields.ogg

-- Park-Miller, exact in double precision (the same draws in both Lua builds).
local state
local function rnd()
    state = (state * 16807) % 2147483647
    return state
end
local function pick(n)
    return rnd() % n
end

local function setField(s, f, v)
    local off, size, big = f[1], f[2], f[3]
    if off + size > #s then
        return s
    end
    v = v % (256 ^ size)
    local bytes = big and be(v, size) or le(v, size)
    return s:sub(1, off) .. bytes .. s:sub(off + size + 1)
end

local function flipBit(s)
    -- half of the flips land in the first 64 bytes, where the headers are
    local span = (pick(2) == 0 and #s > 64) and 64 or #s
    local at = pick(span) + 1
    local bit = 2 ^ pick(8)
    local byte = s:byte(at)
    byte = (math.floor(byte / bit) % 2 == 1) and byte - bit or byte + bit
    return s:sub(1, at - 1) .. string.char(byte) .. s:sub(at + 1)
end

-- Mends the checksums a mutation broke, so that the decoders get past them.
local function mendChecksums(s)
    if ext == "png" then
        local out, pos = {s:sub(1, 8)}, 9
        while pos + 11 <= #s do
            local n = s:byte(pos) * 16777216 + s:byte(pos + 1) * 65536 + s:byte(pos + 2) * 256
                + s:byte(pos + 3)
            if pos + 11 + n > #s then
                break
            end
            local body = s:sub(pos + 4, pos + 7 + n)
            out[#out + 1] = s:sub(pos, pos + 3) .. body .. be(crc32(body), 4)
            pos = pos + 12 + n
        end
        out[#out + 1] = s:sub(pos)
        return table.concat(out)
    elseif ext == "ogg" then
        local out, pos = {}, 1
        while pos + 26 <= #s and s:sub(pos, pos + 3) == "OggS" do
            local segs = s:byte(pos + 26)
            local len = 27 + segs
            if pos + len - 1 > #s then
                break
            end
            for i = 1, segs do
                len = len + s:byte(pos + 26 + i)
            end
            if pos + len - 1 > #s then
                break
            end
            local page = s:sub(pos, pos + 21) .. "\0\0\0\0" .. s:sub(pos + 26, pos + len - 1)
            out[#out + 1] = page:sub(1, 22) .. le(oggCrc(page), 4) .. page:sub(27)
            pos = pos + len
        end
        out[#out + 1] = s:sub(pos)
        return table.concat(out)
    end
    return s
end

local extremes = {0, -1, 2 ^ 31, 2 ^ 31 - 1, 2 ^ 31 + 1, 2 ^ 32 - 1, 2 ^ 15, 2 ^ 16 - 1, 1}

-- Mutation n: the cuts first (lengths 0 to #base - 1), then seeded changes.
local function mutation(n)
    if n <= #base then
        return base:sub(1, n - 1), "cut"
    end
    state = (n % 2147483646) + 1
    for _ = 1, 3 do
        rnd()
    end
    local s = base
    local changes = 1 + pick(3)
    for _ = 1, changes do
        if pick(5) < 2 then
            local list = fields[format]
            local f = list[pick(#list) + 1]
            local v = pick(3) == 0 and rnd() * 2 or extremes[pick(#extremes) + 1]
            s = setField(s, f, v)
        else
            s = flipBit(s)
        end
    end
    if pick(2) == 0 then
        s = mendChecksums(s)
    end
    return s, "mutated"
end

-- ---- Loading ----------------------------------------------------------------

local function report(...)
    io.stderr:write("fuzz: ", table.concat({...}, " "), "\n")
    io.stderr:flush()
end

local function pathOf(n)
    return dir .. "/m" .. n .. "." .. ext
end

local function try(n)
    local s, how = mutation(n)
    local path = pathOf(n)
    writeFile(path, s)
    report("try", n, how)
    if kind == "image" then
        local ok, err = pcall(eapi.NewSpriteList, path)
        if ok then
            report("loaded", n)
        else
            report("refused " .. n .. ":", tostring(err))
        end
        -- Textures nobody asks for again are freed after five clearings.
        eapi.Clear()
    elseif kind == "sound" then
        eapi.PlaySound(false, path) -- a refused file ends the program
        report("loaded", n)
    else
        eapi.PlayMusic(path)
        report("loaded", n)
    end
    os.remove(path)
end

if kind ~= "music" then
    for n = first, last, step do
        try(n)
    end
    report("done")
    eapi.Quit()
else
    -- One file a step: the mixer reads the music between them.
    local world = eapi.NewWorld("fuzz", 10, {l = -10, r = 10, b = -10, t = 10}, 8)
    local n = first
    local wait = 0
    eapi.SetStep(world, function()
        if wait > 0 then
            wait = wait - 1
            return
        end
        if n > last then
            report("done")
            eapi.Quit()
        end
        try(n)
        n = n + step
        wait = 2
    end)
end
