-- The game's first script: the engine runs it once at start-up. Build the
-- scene here and register the callbacks that run the game from then on.

-- A world: things that step together, here every 10 ms. The area is the box
-- its collision grid covers (cells of 32 units).
local world = eapi.NewWorld("main", 10, {l = -400, r = 400, b = -300, t = 300}, 32)

-- A camera looking at the world's point (0, 0); by default it shows as many
-- units as the screen has pixels.
local camera = eapi.NewCamera(world, {0, 0})
eapi.SetColor(camera, {r = 0.1, g = 0.1, b = 0.25}) -- background colour

-- A body carries tiles (what is drawn) and shapes (what collides).
local box = eapi.NewBody(world, {0, 0})
local tile = eapi.NewTileCentered(box, nil, {64, 64})
eapi.SetColor(tile, {r = 1, g = 0.6, b = 0.1})
-- Turn it for ever: a full turn about its centre every 4 seconds.
eapi.AnimateAngle(tile, eapi.ANIM_LOOP, {0, 0}, 2 * math.pi, 4)

-- Arrow keys move the body, Escape quits.
local speed = {Left = {-150, 0}, Right = {150, 0}, Up = {0, 150}, Down = {0, -150}}
eapi.BindKeyboard(function(key, pressed)
    local name = eapi.GetKeyName(key.keycode)
    if name == "Escape" then
        eapi.Quit()
    elseif speed[name] then
        eapi.SetVel(box, pressed and speed[name] or {0, 0})
    end
end)

-- Text in the engine's built-in font: text.lua and font.png came with the
-- template. On the camera's body, so it stays put while the camera moves;
-- depth 10 puts it over the world's tiles.
local Text = require("text")
Text.New(camera, {-312, 212}, "Arrow keys move, Escape quits", {scale = 2, depth = 10})

print("Game started: the arrow keys move the square, Escape quits.")
