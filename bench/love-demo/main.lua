-- The opening scene of games/demo (Coin Run) written for LÖVE 11, to measure
-- the engine against a real game: the same sprite sheet and font, the same
-- tiles (a 640 x 480 background painted once from 4800 noise-coloured 8 x 8
-- quads into a canvas, 16 rocks, 2 puddles, 2 spinning saws that move and turn
-- round every 3 s, 9 spinning coins, the runner and its pulsing additive
-- glow, a HUD panel with 19 glyphs), the same moving bodies (2 saws) and
-- collision pairs (the runner against 20 rock and wall boxes, 9 coins, 2 saws
-- and 2 puddles, tested every 10 ms step), the same looping sounds (music and
-- two buzzes whose volume follows the saw's distance), and the same camera
-- (320 x 240 units shown at zoom 2, held inside the level).
--
-- Written as a LÖVE programmer would: the static rocks and the HUD's glyphs
-- are SpriteBatches, everything that moves or animates is drawn with a quad.
--
-- bench/demo-vs-love copies this folder beside the demo's gfx, sound and
-- music folders and runs it as: love FOLDER WARMUP FRAMES. Every frame
-- advances the game by 16 ms (the engine's POMYL_FRAME_MS=16); after WARMUP
-- frames it reads os.clock() (processor time of the whole process) and, FRAMES
-- frames later, prints
--   RESULT bench=love-demo frames=F cpu_ms_per_frame=X
-- and quits.

local WARMUP, FRAMES = 60, 600
local FRAME_S = 0.016
local FIELD_STEP, HUD_STEP = 0.010, 0.050
local LEVEL_W, LEVEL_H = 640, 480
local VIEW_W, VIEW_H = 320, 240
local START = {x = 64, y = 240}

local sheet, font, cells, glyphs
local background
local rocks, hudBatch
local field = {}      -- moving and animated things, and the collision boxes
local runner, glow
local hud = {}
local sounds = {}

-- A fixed generator (the engine's is seeded the same every run too).
local seed = 4321
local function Between(lo, hi)
  seed = (seed * 1103515245 + 12345) % 2147483648
  return lo + seed % (hi - lo + 1)
end

local function Cell(n, w, h, img)
  return love.graphics.newQuad((n % 4) * 16, math.floor(n / 4) * 16, w or 16, h or 16,
                               img:getDimensions())
end

-- The background: noise-coloured 8 x 8 quads drawn once into a canvas.
local function PaintBackground()
  local canvas = love.graphics.newCanvas(LEVEL_W, LEVEL_H)
  love.graphics.setCanvas(canvas)
  love.graphics.clear(0, 0, 0, 1)
  local function fractal(x, y, f, octaves)
    local sum, amp, norm = 0, 1, 0
    for _ = 1, octaves do
      sum = sum + amp * love.math.noise(x * f, y * f)
      norm = norm + amp
      amp, f = amp / 2, f * 2
    end
    return sum / norm
  end
  for y = 0, LEVEL_H - 1, 8 do
    for x = 0, LEVEL_W - 1, 8 do
      local n = fractal(x, y, 1 / 64, 4)
      local r, g, b
      if n < 0.45 then r, g, b = 0.16, 0.42, 0.20
      elseif n < 0.56 then r, g, b = 0.24, 0.55, 0.25
      else r, g, b = 0.55, 0.48, 0.30 end
      local shade = 0.85 + 0.3 * fractal(x, y, 1 / 8, 2)
      love.graphics.setColor(r * shade, g * shade, b * shade, 1)
      love.graphics.rectangle("fill", x, LEVEL_H - y - 8, 8, 8)
    end
  end
  love.graphics.setCanvas()
  love.graphics.setColor(1, 1, 1, 1)
  return canvas
end

local function Box(x, y, l, r, b, t, group)
  return {x = x, y = y, l = l, r = r, b = b, t = t, group = group}
end

local function Overlap(a, b)
  return a.x + a.l < b.x + b.r and b.x + b.l < a.x + a.r and
         a.y + a.b < b.y + b.t and b.y + b.b < a.y + a.t
end

local function Near(a, b, d)
  return math.abs(a.x - b.x) < d and math.abs(a.y - b.y) < d
end

local function FreeSpot()
  for _ = 1, 100 do
    local p = {x = Between(24, 616), y = Between(24, 440)}
    local free = not Near(p, START, 40)
    for _, s in ipairs(field.boxes) do
      if s.group == "rock" and p.x >= s.x + s.l and p.x < s.x + s.r and p.y >= s.y + s.b and
         p.y < s.y + s.t then
        free = false
      end
    end
    if free then return p end
  end
  return {x = 320, y = 240}
end

local function AddCoin(p)
  local coin = {x = p.x, y = p.y, phase = 0.1 * Between(0, 4), alive = true}
  coin.box = Box(p.x, p.y, -6, 6, -6, 6, "coin")
  coin.box.owner = coin
  table.insert(field.coins, coin)
  table.insert(field.boxes, coin.box)
end

local function AddSaw(x, y, vx, vy)
  local saw = {x = x, y = y, vx = vx, vy = vy, angle = 0, turnAt = 1.5}
  saw.box = Box(x, y, -8, 8, -8, 8, "saw")
  table.insert(field.saws, saw)
  table.insert(field.boxes, saw.box)
  if sounds.buzz then
    saw.sound = sounds.buzz:clone()
    saw.sound:setLooping(true)
    saw.sound:setVolume(0)
    saw.sound:play()
  end
end

function love.load(args)
  WARMUP = tonumber(args[1]) or WARMUP
  FRAMES = tonumber(args[2]) or FRAMES
  love.graphics.setDefaultFilter("nearest", "nearest")
  sheet = love.graphics.newImage("gfx/sheet.png")
  -- The demo's font sheet: 6 x 10 cells, 16 to a row, cell i is character 32 + i.
  font = love.graphics.newImage("font.png")
  cells = {}
  for n = 0, 10 do cells[n] = Cell(n, 16, 16, sheet) end
  glyphs = {}
  for byte = 32, 126 do
    local i = byte - 32
    glyphs[string.char(byte)] = love.graphics.newQuad((i % 16) * 6, math.floor(i / 16) * 10, 6, 10,
                                                      font:getDimensions())
  end
  if love.audio then
    local ok, buzz = pcall(love.audio.newSource, "sound/buzz.wav", "static")
    if ok then sounds.buzz = buzz end
    local okm, music = pcall(love.audio.newSource, "music/theme.ogg", "stream")
    if okm then
      music:setLooping(true)
      music:setVolume(0.6)
      music:play()
    end
  end

  background = PaintBackground()
  field.boxes, field.coins, field.saws = {}, {}, {}
  for _, w in ipairs({{-16, 0, 0, 480}, {640, 656, 0, 480}, {0, 640, -16, 0}, {0, 640, 480, 496}}) do
    table.insert(field.boxes, Box(0, 0, w[1], w[2], w[3], w[4], "rock"))
  end
  runner = {x = START.x, y = START.y, box = Box(START.x, START.y, -5, 5, -8, 4, "runner")}
  glow = {t = 0}

  -- Rocks: static, so one SpriteBatch, drawn in one call.
  rocks = love.graphics.newSpriteBatch(sheet, 16, "static")
  local placed = 0
  while placed < 16 do
    local p = {x = Between(24, 616), y = Between(24, 456)}
    if p.x < 24 or p.x > 150 or p.y < 200 or p.y > 280 then
      local size = Between(16, 28)
      local grey = 0.6 + 0.4 * Between(0, 10) / 10
      local flip = Between(0, 1) == 1 and -1 or 1
      rocks:setColor(grey, grey, grey, 1)
      rocks:add(cells[8], p.x, LEVEL_H - p.y, 0, flip * size / 16, size / 16, 8, 8)
      local h = math.floor(size / 2) - 2
      table.insert(field.boxes, Box(p.x, p.y, -h, h, -h, h, "rock"))
      placed = placed + 1
    end
  end
  field.puddles = {{x = 210, y = 150, w = 70, h = 46}, {x = 470, y = 360, w = 90, h = 56}}
  for _, p in ipairs(field.puddles) do
    table.insert(field.boxes, Box(p.x, p.y, -p.w / 2 + 6, p.w / 2 - 6, -p.h / 2 + 6, p.h / 2 - 6, "puddle"))
  end
  AddSaw(290, 150, 0, 50)
  AddSaw(500, 250, 60, 0)
  AddCoin({x = START.x + 48, y = START.y})
  for _ = 1, 8 do AddCoin(FreeSpot()) end

  -- The HUD's text: one SpriteBatch of glyphs, numbers rewritten in place.
  hudBatch = love.graphics.newSpriteBatch(font, 32, "dynamic")
  local function Text(x, y, text, r, g, b)
    local ids = {}
    for i = 1, #text do
      hudBatch:setColor(r, g, b, 1)
      ids[i] = hudBatch:add(glyphs[text:sub(i, i)], x + 7 * (i - 1), 240 - y - 10)
    end
    return {ids = ids, x = x, y = y, r = r, g = g, b = b}
  end
  Text(4, 226, "SCORE", 1, 1, 0)
  hud.score = Text(40, 226, "000", 1, 1, 1)
  Text(118, 226, "WAVE", 1, 1, 0)
  hud.wave = Text(148, 226, "1", 1, 1, 1)
  Text(246, 226, "TIME", 1, 1, 0)
  hud.time = Text(276, 226, "60", 1, 1, 1)
  hud.timeLeft, hud.score.value, hud.clock = 60, 0, 0
end

local function ShowNumber(text, value)
  local digits = string.format("%0" .. #text.ids .. "d", value)
  for i, id in ipairs(text.ids) do
    hudBatch:setColor(text.r, text.g, text.b, 1)
    hudBatch:set(id, glyphs[digits:sub(i, i)], text.x + 7 * (i - 1), 240 - text.y - 10)
  end
end

local touching = {}

-- One 10 ms step of the field: saws move and turn, the runner is tested
-- against every box of the groups it collides with.
local function FieldStep()
  for _, saw in ipairs(field.saws) do
    saw.x, saw.y = saw.x + saw.vx * FIELD_STEP, saw.y + saw.vy * FIELD_STEP
    saw.box.x, saw.box.y = saw.x, saw.y
    saw.turnAt = saw.turnAt - FIELD_STEP
    if saw.turnAt <= 0 then
      saw.vx, saw.vy, saw.turnAt = -saw.vx, -saw.vy, saw.turnAt + 3
    end
  end
  local rb = runner.box
  for _, box in ipairs(field.boxes) do
    local now = Overlap(rb, box)
    if now and not touching[box] then
      if box.group == "coin" and box.owner.alive then
        box.owner.alive = false
        hud.score.value = hud.score.value + 1
      end
    end
    touching[box] = now or nil
  end
end

local fieldTime, hudTime = 0, 0
local elapsed = 0

function love.update(dt)
  elapsed = elapsed + dt
  fieldTime = fieldTime + dt
  while fieldTime >= FIELD_STEP do
    fieldTime = fieldTime - FIELD_STEP
    FieldStep()
  end
  hudTime = hudTime + dt
  while hudTime >= HUD_STEP do
    hudTime = hudTime - HUD_STEP
    hud.clock = hud.clock + HUD_STEP
    if hud.clock >= 1 then
      hud.clock = hud.clock - 1
      hud.timeLeft = math.max(0, hud.timeLeft - 1)
    end
    ShowNumber(hud.score, math.min(hud.score.value, 999))
    ShowNumber(hud.wave, 1)
    ShowNumber(hud.time, hud.timeLeft)
  end
  for _, saw in ipairs(field.saws) do
    saw.angle = saw.angle - dt * 2 * math.pi / 0.6
    if saw.sound then
      local d = math.max(math.abs(saw.x - runner.x), math.abs(saw.y - runner.y))
      saw.sound:setVolume(0.8 * math.min(1, math.max(0, (160 - d) / 130)))
    end
  end
  glow.t = glow.t + dt
end

function love.draw()
  local g = love.graphics
  -- The camera follows the runner, held inside the level; zoom 2.
  local cx = math.min(math.max(runner.x, VIEW_W / 2), LEVEL_W - VIEW_W / 2)
  local cy = math.min(math.max(runner.y, VIEW_H / 2), LEVEL_H - VIEW_H / 2)
  g.push()
  g.scale(2, 2)
  g.translate(math.floor(VIEW_W / 2 - cx + 0.5), math.floor(VIEW_H / 2 - (LEVEL_H - cy) + 0.5))
  g.setColor(1, 1, 1, 1)
  g.draw(background, 0, 0)
  for _, p in ipairs(field.puddles) do
    g.setColor(0.3, 0.5, 1, 0.7)
    g.draw(sheet, cells[10], p.x - p.w / 2, LEVEL_H - p.y - p.h / 2, 0, p.w / 16, p.h / 16)
  end
  -- The glow: pulsing there and back between two strengths, added.
  local k = (glow.t / 0.8) % 2
  if k > 1 then k = 2 - k end
  g.setBlendMode("add")
  g.setColor(1, 0.9, 0.5, 0.35 + (0.12 - 0.35) * k)
  g.draw(sheet, cells[10], runner.x - 22, LEVEL_H - runner.y - 22, 0, 44 / 16, 44 / 16)
  g.setBlendMode("alpha")
  g.setColor(1, 1, 1, 1)
  for _, coin in ipairs(field.coins) do
    if coin.alive then
      local f = math.floor((elapsed + coin.phase) * 8) % 4
      g.draw(sheet, cells[4 + f], coin.x - 8, LEVEL_H - coin.y - 8)
    end
  end
  g.draw(rocks)
  g.setColor(1, 1, 1, 1)
  for _, saw in ipairs(field.saws) do
    g.draw(sheet, cells[9], saw.x, LEVEL_H - saw.y, -saw.angle, 20 / 16, 20 / 16, 8, 8)
  end
  g.draw(sheet, cells[0], runner.x - 8, LEVEL_H - runner.y - 8)
  g.pop()
  -- The HUD: its own 320 x 240 view over the whole window.
  g.push()
  g.scale(2, 2)
  g.setColor(0.08, 0.08, 0.2, 1)
  g.rectangle("fill", 0, 0, 320, 18)
  g.setColor(1, 1, 1, 1)
  g.draw(hudBatch)
  g.pop()
end

function love.errorhandler(msg)
  print("ERROR " .. tostring(msg))
  print(debug.traceback())
  io.stdout:flush()
  return nil -- no error screen: quit at once
end

function love.run()
  love.load(love.arg.parseGameArguments(arg), arg)
  local frame, start = 0, nil
  return function()
    love.event.pump()
    for name, a, b, c, d, e, f in love.event.poll() do
      if name == "quit" then return 0 end
      love.handlers[name](a, b, c, d, e, f)
    end
    if frame == WARMUP then start = os.clock() end
    if frame == WARMUP + FRAMES then
      print(("RESULT bench=love-demo frames=%d cpu_ms_per_frame=%.3f"):format(
        FRAMES, (os.clock() - start) * 1000 / FRAMES))
      io.stdout:flush()
      return 0
    end
    frame = frame + 1
    love.update(FRAME_S)
    love.graphics.origin()
    love.graphics.clear(0, 0, 0, 1)
    love.draw()
    love.graphics.present()
  end
end
