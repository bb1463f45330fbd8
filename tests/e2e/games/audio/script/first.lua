-- Writes a 300 ms square-wave WAV, plays it in a world and quits after half a
-- second. AUDIO_SAMPLE names the file to write and play; AUDIO_MODE "missing"
-- plays a file that does not exist instead.
local path = os.getenv("AUDIO_SAMPLE")

local function le(n, bytes)
    local t = {}
    for i = 1, bytes do
        t[i] = string.char(n % 256)
        n = math.floor(n / 256)
    end
    return table.concat(t)
end

local rate, frames = 22050, 6615
local data = {}
for i = 0, frames - 1 do
    data[#data + 1] = le(math.floor(i / 20) % 2 == 0 and 8000 or 65536 - 8000, 2)
end
local f = assert(io.open(path, "wb"))
f:write("RIFF", le(36 + frames * 2, 4), "WAVEfmt ", le(16, 4), le(1, 2), le(1, 2), le(rate, 4),
        le(rate * 2, 4), le(2, 2), le(16, 2), "data", le(frames * 2, 4), table.concat(data))
f:close()

local w = eapi.NewWorld("sound", 20, {l = -100, r = 100, b = -100, t = 100}, 10)
if os.getenv("AUDIO_MODE") == "missing" then
    eapi.PlaySound(w, "no_such_sample.wav")
end
local h = eapi.PlaySound(w, path)
io.stderr:write("played: ", h and (h.soundID .. " on " .. h.channel) or "nothing", "\n")
eapi.AddTimer(w, 0.5, function() eapi.Quit() end)
