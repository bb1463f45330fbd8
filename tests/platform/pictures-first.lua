-- Draws every picture named in pictures.txt at six times its size, on black,
-- for the Windows checks to compare the two systems' decoders; a picture the
-- engine refuses is named on a line of its own.
local w = eapi.NewWorld("pictures", 10, {l = -320, r = 320, b = -240, t = 240}, 16)
eapi.NewCamera(w)
local i = 0
for name in io.lines("pictures.txt") do
    local ok, sprites = pcall(eapi.NewSpriteList, name)
    if ok then
        local x, y = -300 + (i % 5) * 120, 120 - math.floor(i / 5) * 120
        eapi.NewTile(w, {x, y}, {48, 36}, sprites)
        i = i + 1
    else
        io.stderr:write("refused: ", name, "\n")
    end
end
io.stderr:write("pictures drawn: ", i, "\n")
