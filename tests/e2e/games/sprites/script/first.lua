-- Sprite lists, frames, flips and drawing into a texture, through real frames.
-- The game writes its own sprite sheet, reports every fact on standard error
-- ("sprites: ..."), and quits from its last timer. With SPRITES_FATAL set it
-- instead stops an animation on a tile without a sprite list, which ends the
-- program.
local function say(...)
    local parts = {}
    for i = 1, select("#", ...) do
        parts[#parts + 1] = tostring((select(i, ...)))
    end
    io.stderr:write("sprites: ", table.concat(parts, " "), "\n")
end

-- A 24-bit BMP of w x h whose pixel (x, y), y counted from the top, is
-- colour(x, y) = r, g, b.
local function write_bmp(path, w, h, colour)
    local function u32(n)
        return string.char(n % 256, math.floor(n / 256) % 256, math.floor(n / 65536) % 256,
                           math.floor(n / 16777216) % 256)
    end
    local function u16(n)
        return string.char(n % 256, math.floor(n / 256) % 256)
    end
    local row_bytes = math.ceil(w * 3 / 4) * 4
    local rows = {}
    for y = h - 1, 0, -1 do -- bottom row first
        local row = {}
        for x = 0, w - 1 do
            local r, g, b = colour(x, y)
            row[#row + 1] = string.char(b, g, r)
        end
        row[#row + 1] = string.rep("\0", row_bytes - w * 3)
        rows[#rows + 1] = table.concat(row)
    end
    local pixels = table.concat(rows)
    local f = assert(io.open(path, "wb"))
    f:write("BM", u32(54 + #pixels), u32(0), u32(54), u32(40), u32(w), u32(h), u16(1), u16(24),
            u32(0), u32(#pixels), u32(2835), u32(2835), u32(0), u32(0), pixels)
    f:close()
end

-- 32 x 16 texels: 4 x 2 cells of 8 x 8, each its own colour.
local sheet = os.tmpname()
write_bmp(sheet, 32, 16, function(x, y)
    local cell = math.floor(y / 8) * 4 + math.floor(x / 8)
    return 30 * cell, 255 - 30 * cell, 100
end)

local w = eapi.NewWorld("sprites", 16, {l = -1000, r = 1000, b = -1000, t = 1000}, 64)
eapi.NewCamera(w)
local body = eapi.NewBody(w, {0, 0})

if os.getenv("SPRITES_FATAL") then
    os.remove(sheet)
    local plain = eapi.NewTile(body, {0, 0}, {8, 8})
    say("stopping an animation on a tile without a sprite list")
    eapi.StopAnimation(plain)
    say("not reached")
    return
end

-- Lists: the same frames of the same image are one list.
local cells = eapi.ChopImage(sheet, {8, 8})
local five = eapi.ChopImage(sheet, {8, 8}, 0, 5)
say("lists", eapi.What(cells), cells == eapi.ChopImage(sheet, {8, 8}),
    eapi.NewSpriteList(sheet) == eapi.NewSpriteList({sheet, filter = false}),
    eapi.NewSpriteList(sheet, {{8, 0}, {8, 8}}) == eapi.ChopImage(sheet, {8, 8}, 1, 1),
    eapi.NewSpriteList(sheet, {l = 8, r = 16, b = 8, t = 0}) == eapi.ChopImage(sheet, {8, 8}, 1, 1))

-- Refusals, caught.
local function caught(what, f, ...)
    local ok, msg = pcall(f, ...)
    msg = tostring(msg)
    local i, j = msg:find(sheet, 1, true) -- the sheet's name differs from run to run
    if i then
        msg = msg:sub(1, i - 1) .. "<sheet>" .. msg:sub(j + 1)
    end
    say(what, ok, msg)
end
caught("missing", eapi.NewSpriteList, sheet .. "-none")
caught("texture arg", eapi.ChopImage, 7, {8, 8})
caught("cells", eapi.ChopImage, sheet, {8, 8}, 6, 3)
caught("cell size", eapi.ChopImage, sheet, {8, 0})
local t = eapi.NewTile(body, {0, 0}, nil, five)
caught("frame", eapi.SetFrame, t, 5)
caught("fps", eapi.Animate, t, eapi.ANIM_LOOP, 0)
caught("eased", eapi.Animate, t, eapi.ANIM_CLAMP_EASEIN, 10)
caught("end", eapi.AnimateFrame, t, eapi.ANIM_CLAMP, 0, 5, nil, 1)
caught("list", eapi.SetSpriteList, t, body)

-- Flips swap in the mirrored list and back.
say("flip", eapi.FlipX(t, true), eapi.GetSpriteList(t) ~= five, eapi.FlipY(t), eapi.FlipX(t),
    eapi.FlipX(t, false), eapi.GetSpriteList(t) == five)

-- Frames over the world's time: 10 frames per second over five frames, a
-- pass of 0.5 s; the frame shown is round(8 * seconds into the pass).
eapi.Animate(t, eapi.ANIM_LOOP, 10)
local u = eapi.NewTile(body, {20, 0}, {16, 16}, five)
eapi.AnimateFrame(u, eapi.ANIM_CLAMP, 0, 4, 2, 1.0) -- at frame 2 now, 4 in 0.6 s
say("start", eapi.GetFrame(t), eapi.AnimatingFrame(t), eapi.GetFrame(u))
local function report(at)
    say(at, eapi.GetFrame(t), eapi.AnimatingFrame(t), eapi.GetFrame(u), eapi.AnimatingFrame(u))
end
eapi.AddTimer(w, 0.24, function() report("0.24") end)
eapi.AddTimer(w, 0.4, function()
    report("0.40")
    eapi.StopAnimation(t)
end)
eapi.AddTimer(w, 0.64, function()
    report("0.64")
    eapi.SetAnimPos(t, 0.5)
    say("position", eapi.GetFrame(t))
    -- The scene into a texture, then shown through a list of it.
    eapi.DrawToTexture("canvas")
    local view = eapi.NewSpriteList("canvas", {l = 0, r = 16, b = 16, t = 0})
    eapi.NewTile(body, {-40, 0}, nil, view)
    say("canvas", eapi.What(view), eapi.GetFrame(t))
    caught("canvas arg", eapi.DrawToTexture, {"canvas", filter = "yes"})
    eapi.AddTimer(w, 0.032, function()
        os.remove(sheet)
        say("done")
        eapi.Quit()
    end)
end)
