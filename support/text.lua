-- Text on screen in the engine's built-in font (5 x 8 glyphs in cells of
-- 6 x 10 pixels), one tile per character cut from font.png, a copy of the
-- engine's support/font.png kept in the game folder. scripts/new-game copies
-- both files into a new game.
--
--   local Text = require("text")
--   local score = Text.New(hud, {8, 460}, "SCORE 0",
--                          {scale = 2, color = {r = 1, g = 1, b = 0}, depth = 10})
--   score:Set("SCORE " .. points)  -- only the characters that changed change
--   score:Destroy()
--
-- A text keeps its tiles: Set reuses them and shows a space (a blank cell) on
-- the ones a shorter string does not need, so a changing string takes no new
-- record from the engine's pools once its longest length has been shown.
-- font.png holds 16 cells to a row: cell i (row by row from the top left,
-- counted from 0) is character 32 + i, from " " to "~"; cell 95, a box, stands
-- for every other byte.
local Text = {}
Text.__index = Text

-- The font sheet, relative to the game folder; set it before the first New
-- to use a sheet of your own with the same layout.
Text.FONT = "font.png"
-- A character's cell in pixels (at scale 1) and the frame shown for bytes
-- outside " " to "~".
Text.CELL_W, Text.CELL_H = 6, 10
Text.UNKNOWN = 95

local ALIGN = {left = 0, center = 0.5, right = 1}
local WHITE = {r = 1, g = 1, b = 1, a = 1}
local BLANK = 0 -- the frame of " ": an empty cell

local function frame_of(byte)
    if byte >= 32 and byte <= 126 then
        return byte - 32
    end
    return Text.UNKNOWN
end

-- The x of the first character's left edge for a string of n characters.
local function left_of(t, n)
    return t.x - ALIGN[t.align] * n * t.cw
end

-- Text.New(parent, pos, str [, options]) -> text.
-- `parent`: a body, camera or world, as for eapi.NewTile. `pos`: {x, y} or
-- {x = .., y = ..}, the bottom of the line (the cells' lower edge) and, by
-- `align`, its left end, middle or right end. `options` (all optional):
--   scale  whole pixels per font pixel (default 1)
--   color  {r =, g =, b =, a =} (default opaque white)
--   depth  drawing depth of the tiles (default 0)
--   align  "left" (default), "center" or "right"
function Text.New(parent, pos, str, options)
    options = options or {}
    local align = options.align or "left"
    assert(ALIGN[align], "Text.New: align must be \"left\", \"center\" or \"right\", got " ..
        tostring(align))
    local scale = options.scale or 1
    assert(type(scale) == "number" and scale > 0, "Text.New: scale must be a positive number")
    local t = setmetatable({
        parent = parent,
        body = eapi.GetBody(parent), -- the tiles' body, to know them after it has gone
        x = pos.x or pos[1], y = pos.y or pos[2],
        cw = Text.CELL_W * scale, ch = Text.CELL_H * scale,
        color = options.color or WHITE,
        depth = options.depth or 0,
        align = align,
        sheet = eapi.ChopImage(Text.FONT, {Text.CELL_W, Text.CELL_H}),
        tiles = {},   -- every tile made, in use or not
        frames = {},  -- the frame each tile shows
        shown = 0,    -- tiles 1 .. shown hold the string, the rest are blank
        left = nil,   -- left edge the shown tiles are placed for
        str = nil,
    }, Text)
    t:Set(str)
    return t
end

-- Shows `str` (any value, through tostring; nil shows nothing). The same
-- string again does nothing; otherwise only the tiles whose character changed get a new frame,
-- and tiles move only when the left edge moves (a centred or right-aligned
-- text whose length changed).
function Text:Set(str)
    str = str == nil and "" or tostring(str)
    if str == self.str then
        return
    end
    self.str = str
    local n = #str
    local left = left_of(self, n)
    local moved = left ~= self.left
    self.left = left
    local tiles, frames = self.tiles, self.frames
    for i = 1, n do
        local frame = frame_of(str:byte(i))
        local tile = tiles[i]
        if tile == nil then
            tile = eapi.NewTile(self.parent, {left + (i - 1) * self.cw, self.y},
                {self.cw, self.ch}, self.sheet, self.depth)
            eapi.SetColor(tile, self.color)
            eapi.SetFrame(tile, frame)
            tiles[i], frames[i] = tile, frame
        else
            if moved or i > self.shown then
                eapi.SetPos(tile, {left + (i - 1) * self.cw, self.y})
            end
            if frames[i] ~= frame then
                eapi.SetFrame(tile, frame)
                frames[i] = frame
            end
        end
    end
    -- Tiles beyond the string stay, blank, for a longer one later. Setting a
    -- frame takes no record; a colour other than white would.
    for i = n + 1, self.shown do
        if frames[i] ~= BLANK then
            eapi.SetFrame(tiles[i], BLANK)
            frames[i] = BLANK
        end
    end
    self.shown = n
end

-- The string shown.
function Text:Get()
    return self.str
end

-- The width of the string shown, in units.
function Text:Width()
    return self.shown * self.cw
end

-- A new colour for every character.
function Text:SetColor(color)
    self.color = color
    for i = 1, #self.tiles do
        eapi.SetColor(self.tiles[i], color)
    end
end

-- Moves the text: `pos` as for New.
function Text:SetPos(pos)
    self.x, self.y = pos.x or pos[1], pos.y or pos[2]
    self.left = left_of(self, self.shown)
    for i = 1, self.shown do
        eapi.SetPos(self.tiles[i], {self.left + (i - 1) * self.cw, self.y})
    end
end

-- Destroys the text's tiles (shown or not). Destroying its parent destroys
-- them too; Destroy afterwards is harmless: a handle whose tile has gone (or
-- whose record now holds a tile of another body) is left alone.
function Text:Destroy()
    for i = 1, #self.tiles do
        local tile = self.tiles[i]
        if eapi.What(tile) == "Tile" and eapi.GetBody(tile) == self.body then
            eapi.Destroy(tile)
        end
    end
    self.tiles, self.frames, self.shown, self.str, self.left = {}, {}, 0, nil, nil
end

return Text
