-- Coin Run: the pomyl demo game.
--
-- Walk the runner with the arrow keys (or WASD, or a joystick), pick up the
-- coins, keep away from the red saws, and wade through puddles if you must
-- (they slow you down). A round lasts 60 seconds; every cleared wave of coins
-- gives 10 more. Space starts a new round when time is up, Escape quits.
-- With debug = true in config.lua, left Alt with b, c, d, g, o, s or t shows
-- what the engine sees (see the README).
--
-- The engine runs this file once, after config.lua and eapi.lua. Everything
-- the game does later happens in callbacks it registers here: key handlers,
-- timers, step functions and collision handlers.

-- ---- Constants ---------------------------------------------------------------

-- The level is 640 x 480 world units; the camera shows a quarter of it
-- (320 x 240 units) stretched over the 640 x 480 screen: a zoom of 2.
local LEVEL = {l = 0, r = 640, b = 0, t = 480}
local VIEW = {x = 320, y = 240}
local SCREEN = {l = 0, r = 640, t = 0, b = 480} -- viewports count pixels from the top

local START = {x = 64, y = 240}    -- where the runner starts
local SPEED, WADE_SPEED = 90, 40   -- units per second, on land and in water
local ROUND_SECONDS = 60

-- The world steps every 10 ms; the HUD, which only shows numbers, every 50 ms.
local FIELD_STEP_MS, HUD_STEP_MS = 10, 50

-- ---- Pictures ----------------------------------------------------------------

-- gfx/sheet.png is a 64 x 64 sheet of 16 x 16 cells, numbered row by row from
-- the top left: 0-3 the runner walking, 4-7 a spinning coin, 8 a rock, 9 a saw,
-- 10 a soft white spot. ChopImage cuts a run of cells into a sprite list;
-- asking again for the same cells gives the same list, so this is cheap.
local function Sprites()
    local sheet = "gfx/sheet.png"
    return {
        runner = eapi.ChopImage(sheet, {16, 16}, 0, 4),
        coin = eapi.ChopImage(sheet, {16, 16}, 4, 4),
        rock = eapi.ChopImage(sheet, {16, 16}, 8, 1),
        saw = eapi.ChopImage(sheet, {16, 16}, 9, 1),
        spot = eapi.ChopImage(sheet, {16, 16}, 10, 1),
    }
end

-- Text in the engine's built-in font: text.lua (a copy of support/text.lua)
-- puts one tile per character, cut from font.png, on a body; Set changes the
-- string and reuses the tiles. At scale 1 a character is 6 x 10 units.
local Text = require("text")

-- ---- The background: noise drawn once into a texture ------------------------

-- The ground is 4800 small coloured tiles whose colours come from fractal
-- noise. Drawing them every frame would be wasteful, so they are drawn once,
-- by a camera of their own, into a texture the size of the screen; then they
-- are thrown away and one tile shows that texture.
local function PaintBackground()
    local painter = eapi.NewWorld("painter", 100, {l = -8, r = 648, b = -8, t = 488}, 64)
    local cam = eapi.NewCamera(painter, {320, 240}, {640, 480}, SCREEN)
    for y = 0, 479, 8 do
        for x = 0, 639, 8 do
            -- Fractal gives about 0 to 1, smooth at this scale (features of
            -- about 64 units), and the same every run.
            local n = eapi.Fractal(x, y, 0, 1 / 64, 4)
            local colour
            if n < 0.45 then
                colour = {r = 0.16, g = 0.42, b = 0.20}  -- dark grass
            elseif n < 0.56 then
                colour = {r = 0.24, g = 0.55, b = 0.25}  -- grass
            else
                colour = {r = 0.55, g = 0.48, b = 0.30}  -- dry earth
            end
            -- A second, finer noise shades each patch a little.
            local shade = 0.85 + 0.3 * eapi.Fractal(x, y, 0, 1 / 8, 2)
            local tile = eapi.NewTile(painter, {x, y}, {8, 8})
            eapi.SetColor(tile, {r = colour.r * shade, g = colour.g * shade, b = colour.b * shade})
        end
    end
    eapi.DrawToTexture("background")
    -- The picture is in the texture now; the painter can go.
    eapi.Disable(cam)
    eapi.Destroy(painter)
    return eapi.NewSpriteList("background")
end

-- ---- One round ---------------------------------------------------------------

local StartRound -- defined below; Space calls it again after a round

-- Everything a round keeps track of.
local game

local function Log(text)
    io.stderr:write("demo: ", text, "\n")
end

-- The rock handler: called in every step while the runner touches a rock
-- (update is on). `resolve` says how far to move the runner along x (l or r)
-- or y (b or t) to stand clear; the shortest way out is taken.
local function PushOut(runnerShape, rockShape, resolve, new)
    if not resolve then
        return false -- the parting call after they separate: nothing to do
    end
    local dx, dy = resolve.l, 0
    if math.abs(resolve.r) < math.abs(dx) then dx = resolve.r end
    if math.abs(resolve.b) < math.abs(dx) then dx, dy = 0, resolve.b end
    if math.abs(resolve.t) < math.abs(dx) + math.abs(dy) then dx, dy = 0, resolve.t end
    local body = eapi.GetBody(runnerShape)
    local pos = eapi.GetPos(body)
    eapi.SetPos(body, {pos.x + dx, pos.y + dy})
    return false
end

local function UpdateMotion()
    local g = game
    local dx, dy = g.stick.x, g.stick.y
    if g.held.Left then dx = dx - 1 end
    if g.held.Right then dx = dx + 1 end
    if g.held.Down then dy = dy - 1 end
    if g.held.Up then dy = dy + 1 end
    local len = math.sqrt(dx * dx + dy * dy)
    if len > 1 then dx, dy = dx / len, dy / len end
    if g.over then dx, dy = 0, 0 end
    local speed = g.wading > 0 and WADE_SPEED or SPEED
    -- SetVel gives the body the standard step function, which moves it by
    -- its velocity in every world step.
    eapi.SetVel(g.runner, {dx * speed, dy * speed})
    if len > 0.01 and not g.over then
        if dx ~= 0 then
            eapi.FlipX(g.runnerTile, dx < 0) -- the sheet faces right
        end
        if not eapi.AnimatingFrame(g.runnerTile) then
            eapi.Animate(g.runnerTile, eapi.ANIM_LOOP, 10) -- 10 frames a second
        end
    else
        eapi.SetFrame(g.runnerTile, 0) -- standing: first pose, animation ends
    end
end

-- A random whole number from lo to hi. Without RandomSeed the engine's
-- generator gives the same numbers every run, so every first round looks the
-- same (handy for tests and screenshots).
local function Between(lo, hi)
    return lo + eapi.Random() % (hi - lo + 1)
end

local function Near(a, b, distance)
    return math.abs(a.x - b.x) < distance and math.abs(a.y - b.y) < distance
end

local function AddCoin(pos)
    local g = game
    local body = eapi.NewBody(g.field, pos)
    local tile = eapi.NewTileCentered(body, nil, nil, g.sprites.coin, 0)
    -- Start each coin at another point of its spin so they do not turn in step.
    eapi.Animate(tile, eapi.ANIM_LOOP, 8, -0.1 * Between(0, 4))
    eapi.NewShape(body, nil, {l = -6, r = 6, b = -6, t = 6}, "coin")
    g.coinsLeft = g.coinsLeft + 1
end

local function FreeSpot()
    local g = game
    for _ = 1, 100 do
        local pos = {x = Between(24, 616), y = Between(24, 440)}
        -- SelectShape finds a shape under a point: no coin inside a rock.
        if not eapi.SelectShape(g.field, pos, "rock") and not Near(pos, eapi.GetPos(g.runner), 40) then
            return pos
        end
    end
    return {x = 320, y = 240}
end

local function NewWave()
    local g = game
    g.wave = g.wave + 1
    for _ = 1, 6 + 2 * g.wave do
        AddCoin(FreeSpot())
    end
end

-- The coin handler: the coin goes, the score goes up. Returning true silences
-- the contact, so no parting call follows for it.
local function PickUp(runnerShape, coinShape, resolve, new)
    local g = game
    eapi.Destroy(eapi.GetBody(coinShape))
    g.score = g.score + 1
    g.coinsLeft = g.coinsLeft - 1
    -- A sound of the world `field`: it pauses with the world.
    eapi.PlaySound(g.field, "sound/pickup.wav", 0, 0.7)
    Log("coin, score " .. g.score)
    if g.coinsLeft == 0 then
        eapi.PlaySound(g.field, "sound/wave.wav")
        g.timeLeft = g.timeLeft + 10
        NewWave()
        Log("wave " .. g.wave)
    end
    return true
end

-- The saw handler: lose three points and flash red, once per touch. The true
-- result silences this contact until runner and saw have parted.
local function Hurt(runnerShape, sawShape, resolve, new)
    local g = game
    g.score = math.max(0, g.score - 3)
    eapi.SetColor(g.runnerTile, {r = 1, g = 1, b = 1})
    -- There and back once: white to red and back to white in 0.4 s.
    eapi.AnimateColor(g.runnerTile, eapi.ANIM_REVERSE_CLAMP, {r = 1, g = 0.2, b = 0.2}, 0.4)
    eapi.PlaySound(g.field, "sound/hurt.wav")
    Log("ouch, score " .. g.score)
    return true
end

-- The puddle handler: the first contact slows the runner down; the parting
-- call (new false, resolve nil) after the runner has left lets it run again.
local function Wade(runnerShape, puddleShape, resolve, new)
    local g = game
    if new then
        g.wading = g.wading + 1
    elseif resolve == nil then
        g.wading = g.wading - 1
    end
    UpdateMotion()
    return false
end

local function AddRock(pos, size)
    local g = game
    local body = eapi.NewBody(g.field, pos)
    local tile = eapi.NewTileCentered(body, nil, {size, size}, g.sprites.rock, 1)
    local grey = 0.6 + 0.4 * Between(0, 10) / 10
    eapi.SetColor(tile, {r = grey, g = grey, b = grey})      -- each rock its own shade
    eapi.FlipX(tile, Between(0, 1) == 1)                     -- and either way round
    local h = math.floor(size / 2) - 2
    eapi.NewShape(body, nil, {l = -h, r = h, b = -h, t = h}, "rock")
end

local function AddSaw(pos, vel)
    local g = game
    local body = eapi.NewBody(g.field, pos)
    local tile = eapi.NewTileCentered(body, nil, {20, 20}, g.sprites.saw, 2)
    -- Spin about the tile's centre, a full turn every 0.6 s, for ever.
    eapi.AnimateAngle(tile, eapi.ANIM_LOOP, {0, 0}, -2 * math.pi, 0.6)
    eapi.NewShape(body, nil, {l = -8, r = 8, b = -8, t = 8}, "saw")
    eapi.SetVel(body, vel)
    -- Turn round every 3 seconds of the saw's own time: a timer that adds itself again.
    local function Turn(saw)
        local v = eapi.GetVel(saw)
        eapi.SetVel(saw, {-v.x, -v.y})
        eapi.AddTimer(saw, 3, Turn)
    end
    eapi.AddTimer(body, 1.5, Turn)
    -- A buzz that repeats for ever; its volume follows the distance between the
    -- saw and the runner: full within 30 units, silent beyond 160.
    local buzz = eapi.PlaySound(g.field, "sound/buzz.wav", -1, 0.8)
    eapi.BindVolume(buzz, body, g.runner, 30, 160)
end

local function AddPuddle(pos, size)
    local g = game
    local tile = eapi.NewTileCentered(g.field, pos, size, g.sprites.spot, -5)
    eapi.SetColor(tile, {r = 0.3, g = 0.5, b = 1, a = 0.7})
    local hx, hy = size.x / 2 - 6, size.y / 2 - 6
    eapi.NewShape(g.field, pos, {l = -hx, r = hx, b = -hy, t = hy}, "puddle")
end

-- The game world: background, walls, rocks, puddles, saws, coins, the runner
-- and the camera that follows it.
local function BuildField(background)
    local g = game
    -- The area must hold every shape the world will ever have, with a margin.
    g.field = eapi.NewWorld("field", FIELD_STEP_MS, {l = -64, r = 704, b = -64, t = 544}, 32)
    eapi.NewTile(g.field, {0, 0}, {640, 480}, background, -10)

    -- Invisible walls round the level: shapes of the group "rock" without tiles.
    for _, wall in ipairs({{l = -16, r = 0, b = 0, t = 480}, {l = 640, r = 656, b = 0, t = 480},
                           {l = 0, r = 640, b = -16, t = 0}, {l = 0, r = 640, b = 480, t = 496}}) do
        eapi.NewShape(g.field, nil, wall, "rock")
    end

    g.runner = eapi.NewBody(g.field, START)
    g.runnerTile = eapi.NewTileCentered(g.runner, nil, nil, g.sprites.runner, 3)
    eapi.NewShape(g.runner, nil, {l = -5, r = 5, b = -8, t = 4}, "runner")
    -- A soft light under the runner, added to the picture ("add" blending),
    -- pulsing: there and back between two strengths for ever.
    local glow = eapi.NewTileCentered(g.runner, nil, {44, 44}, g.sprites.spot, -1)
    eapi.Blend(glow, "add")
    eapi.SetColor(glow, {r = 1, g = 0.9, b = 0.5, a = 0.35})
    eapi.AnimateColor(glow, eapi.ANIM_REVERSE_LOOP, {r = 1, g = 0.9, b = 0.5, a = 0.12}, 0.8)

    -- Rocks anywhere but on the way from the start to the first coin.
    local keepClear = {l = 24, r = 150, b = 200, t = 280}
    local placed = 0
    while placed < 16 do
        local pos = {x = Between(24, 616), y = Between(24, 456)}
        if pos.x < keepClear.l or pos.x > keepClear.r or pos.y < keepClear.b or pos.y > keepClear.t then
            AddRock(pos, Between(16, 28))
            placed = placed + 1
        end
    end
    AddPuddle({x = 210, y = 150}, {x = 70, y = 46})
    AddPuddle({x = 470, y = 360}, {x = 90, y = 56})
    AddSaw({x = 290, y = 150}, {x = 0, y = 50})
    AddSaw({x = 500, y = 250}, {x = 60, y = 0})

    -- The first coin lies straight ahead; the others are scattered.
    AddCoin({x = START.x + 48, y = START.y})
    NewWave()

    eapi.Collide(g.field, "runner", "rock", PushOut, true)
    eapi.Collide(g.field, "runner", "coin", PickUp, false, 1)
    eapi.Collide(g.field, "runner", "saw", Hurt)
    eapi.Collide(g.field, "runner", "puddle", Wade)

    -- The camera: 320 x 240 units of the world over the whole screen (zoom 2).
    -- Its boundary keeps the view inside the level however the runner moves.
    g.cam = eapi.NewCamera(g.field, START, VIEW, SCREEN, 0)
    eapi.SetBoundary(g.cam, LEVEL)
    eapi.SetPos(g.cam, START)
    -- After every step (after collisions have moved the runner) the camera
    -- follows. SetAfterStep leaves the runner's own step function alone.
    eapi.SetAfterStep(g.runner, function(runner)
        eapi.SetPos(g.cam, eapi.GetPos(runner))
    end)

    -- The round clock: a timer on the world, every second of its time.
    local function Tick(world)
        g.timeLeft = g.timeLeft - 1
        if g.timeLeft <= 0 then
            g.timeLeft = 0
            g.over = true
            Log("time is up, score " .. g.score)
            eapi.Pause(g.field)       -- stops its steps, timers and sounds
            eapi.FadeMusic(2)         -- the music fades out over 2 s
            UpdateMotion()
            -- A half-transparent plate under the words: alpha 0.6 lets the
            -- field show through.
            local plate = eapi.NewTile(g.hud, {110, 96}, {100, 52}, nil, 1)
            eapi.SetColor(plate, {r = 0, g = 0, b = 0, a = 0.6})
            Text.New(g.hud, {160, 130}, "GAME OVER",
                {align = "center", color = {r = 1, g = 0.3, b = 0.3}, depth = 2})
            Text.New(g.hud, {160, 106}, "PRESS SPACE",
                {align = "center", color = {r = 1, g = 1, b = 1}, depth = 2})
        else
            eapi.AddTimer(world, 1, Tick)
        end
    end
    eapi.AddTimer(g.field, 1, Tick)
end

-- The HUD: a second world with its own camera, drawn over the game's. It
-- steps at 20 Hz, which is plenty for redrawing two numbers.
local function BuildHud()
    local g = game
    g.hud = eapi.NewWorld("hud", HUD_STEP_MS, {l = 0, r = 320, b = 0, t = 240}, 64)
    -- Drawn after the field's camera: higher sort key. No background colour,
    -- so the game shows through where the HUD has no tiles.
    eapi.NewCamera(g.hud, {160, 120}, VIEW, SCREEN, 1)
    local panel = eapi.NewTile(g.hud, {0, 222}, {320, 18}, nil, 0) -- no sprite list: a plain quad
    eapi.SetColor(panel, {r = 0.08, g = 0.08, b = 0.2})
    local yellow = {color = {r = 1, g = 1, b = 0}, depth = 2}
    local white = {color = {r = 1, g = 1, b = 1}, depth = 2}
    Text.New(g.hud, {4, 226}, "SCORE", yellow)
    local score = Text.New(g.hud, {40, 226}, "000", white)
    Text.New(g.hud, {118, 226}, "WAVE", yellow)
    local wave = Text.New(g.hud, {148, 226}, "0", white)
    Text.New(g.hud, {246, 226}, "TIME", yellow)
    local time = Text.New(g.hud, {276, 226}, "00", white)
    -- The HUD world's step function: runs in every HUD step, 20 times a second.
    -- Set does nothing when the string is the one shown.
    eapi.SetStep(g.hud, function()
        score:Set(string.format("%03d", math.min(g.score, 999)))
        wave:Set(tostring(math.min(g.wave, 9)))
        time:Set(string.format("%02d", g.timeLeft))
    end)
end

-- ---- Input -------------------------------------------------------------------

-- Arrow keys and WASD, by the names GetKeyName gives.
local DIRECTIONS = {Left = "Left", Right = "Right", Up = "Up", Down = "Down",
                    A = "Left", D = "Right", W = "Up", S = "Down"}

local function OnKey(key, pressed)
    local name = eapi.GetKeyName(key.keycode)
    if name == "Escape" then
        Log("quit, score " .. game.score)
        eapi.Quit()
    elseif name == "Space" and pressed and game.over then
        StartRound()
    elseif DIRECTIONS[name] then
        game.held[DIRECTIONS[name]] = pressed or nil
        UpdateMotion()
    end
end

-- Joystick: the first two axes steer (with a dead zone), a hat steers like the
-- arrow keys (buttons 1000 + 4 * hat + direction), button 0 is Space.
local HAT = {[0] = "Up", [1] = "Right", [2] = "Down", [3] = "Left"}

local function OnAxis(joystick, axis, value)
    if math.abs(value) < 0.25 then value = 0 end
    if axis == 0 then game.stick.x = value elseif axis == 1 then game.stick.y = -value end
    UpdateMotion()
end

local function OnButton(joystick, button, pressed)
    if button >= 1000 then
        game.held[HAT[(button - 1000) % 4]] = pressed or nil
        UpdateMotion()
    elseif button == 0 and pressed and game.over then
        StartRound()
    end
end

-- ---- Start -------------------------------------------------------------------

StartRound = function()
    -- Clear empties the engine: worlds, cameras, handlers and input bindings
    -- go, so a new round starts from nothing, exactly like the first.
    eapi.Clear()
    game = {score = 0, wave = 0, coinsLeft = 0, timeLeft = ROUND_SECONDS, wading = 0,
            over = false, held = {}, stick = {x = 0, y = 0}}
    game.sprites = Sprites()
    local background = PaintBackground()
    BuildField(background)
    BuildHud()
    eapi.BindKeyboard(OnKey)
    eapi.BindJoystickAxis(OnAxis)
    eapi.BindJoystickButton(OnButton)
    -- Music repeating without end (loops 0), fading in over 2 seconds.
    eapi.PlayMusic("music/theme.ogg", 0, 0.6, 2)
    Log("round started")
end

StartRound()
