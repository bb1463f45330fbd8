-- The scripted sprite scene of bench/script-sprites in LÖVE 11, drawn in
-- immediate mode: N sprites cut from one sheet of four 32 x 32 frames, each
-- drawn with its own colour (love.graphics.setColor), quad and rotation about
-- its centre, all three changing every frame.
-- usage: love love-script-sprites [N] [warmup] [frames]
-- Time per frame: os.clock() (processor time, as the engine scene reads it;
-- run with LP_NUM_THREADS=0 so that Mesa draws in the main thread) from one
-- frame's start to the next, covering update, clear, draw and present.

local N, WARMUP, FRAMES = 4000, 60, 300
local W, H, S = 800, 600, 32
local sheet, quads, xs, ys = nil, {}, {}, {}

local function make_sheet()
  local colours = {{255, 204, 77}, {77, 204, 255}, {255, 77, 204}, {204, 255, 77}}
  local d = love.image.newImageData(4 * S, S)
  d:mapPixel(function(x, y)
    local c = colours[math.floor(x / S) + 1]
    local edge = (x % S) < 2 or (x % S) >= S - 2 or y < 2 or y >= S - 2
    local k = edge and 0.5 or 1
    return math.floor(c[1] * k) / 255, math.floor(c[2] * k) / 255, math.floor(c[3] * k) / 255, 1
  end)
  return love.graphics.newImage(d)
end

function love.load(args)
  N = tonumber(args[1]) or N
  WARMUP = tonumber(args[2]) or WARMUP
  FRAMES = tonumber(args[3]) or FRAMES
  love.graphics.setDefaultFilter("nearest", "nearest")
  sheet = make_sheet()
  for f = 0, 3 do
    quads[f] = love.graphics.newQuad(f * S, 0, S, S, sheet:getDimensions())
  end
  -- The engine scene's generator and placement.
  local seed = 12345
  local function rnd()
    seed = (seed * 1103515245 + 12345) % 2147483648
    return seed / 2147483648
  end
  for i = 1, N do
    xs[i] = rnd() * (W - S)
    ys[i] = rnd() * (H - S)
  end
end

local frame = 0

function love.draw()
  local setColor, draw = love.graphics.setColor, love.graphics.draw
  local f = frame
  for i = 1, N do
    local k = (i + f) % 64
    setColor(0.5 + k / 128, 1 - k / 128, 0.75, 1)
    draw(sheet, quads[(i + f) % 4], xs[i] + S / 2, ys[i] + S / 2, (i + f) * 0.01, 1, 1, S / 2, S / 2)
  end
end

local function median(t)
  table.sort(t)
  local n = #t
  if n % 2 == 1 then return t[(n + 1) / 2] end
  return (t[n / 2] + t[n / 2 + 1]) / 2
end

function love.errorhandler(msg)
  print("ERROR " .. tostring(msg))
  print(debug.traceback())
  io.stdout:flush()
  return nil -- no error screen: quit at once
end

function love.run()
  love.load(love.arg.parseGameArguments(arg), arg)
  local times, last = {}, nil
  return function()
    love.event.pump()
    for name, a, b, c, d, e, f in love.event.poll() do
      if name == "quit" then return 0 end
      love.handlers[name](a, b, c, d, e, f)
    end
    local now = os.clock()
    if frame > WARMUP then times[#times + 1] = (now - last) * 1000 end
    last = now
    frame = frame + 1
    if #times == FRAMES then
      print(("RESULT bench=love-script-sprites n=%d frames=%d median_ms=%.3f"):format(N, FRAMES, median(times)))
      io.stdout:flush()
      return 0
    end
    love.graphics.origin()
    love.graphics.clear(0, 0, 0, 1)
    love.draw()
    love.graphics.present()
  end
end
