-- LÖVE baseline for the engine's N1_FractalFromLua benchmark: love.math.noise
-- (x, y, z) called from Lua in the same loop shape, the same number of calls
-- per timed batch (100000), x stepping by 0.013 with y and z fixed.
-- usage: love bench/love-noise [calls] [batches] [warmup batches]
-- Prints one line: RESULT bench=love-noise calls=... batches=... median_ns_per_call=...
local CALLS, BATCHES, WARMUP = 100000, 100, 10

local function batch(noise, n)
  local s = 0
  for i = 1, n do s = s + noise(i * 0.013, 0.37, 1.7) end
  return s
end

function love.errorhandler(msg)
  print("ERROR " .. tostring(msg))
  print(debug.traceback())
  io.stdout:flush()
  return nil -- no error screen: quit at once
end

function love.run()
  local args = love.arg.parseGameArguments(arg)
  CALLS = tonumber(args[1]) or CALLS
  BATCHES = tonumber(args[2]) or BATCHES
  WARMUP = tonumber(args[3]) or WARMUP
  local noise, getTime = love.math.noise, love.timer.getTime
  local times, sink = {}, 0
  for b = 1, WARMUP + BATCHES do
    local t0 = getTime()
    sink = sink + batch(noise, CALLS)
    local t1 = getTime()
    if b > WARMUP then times[#times + 1] = (t1 - t0) * 1e9 / CALLS end
  end
  table.sort(times)
  local n = #times
  local med = (n % 2 == 1) and times[(n + 1) / 2] or (times[n / 2] + times[n / 2 + 1]) / 2
  local major, minor, rev = love.getVersion()
  print(("RESULT bench=love-noise love=%d.%d.%d jit=%s calls=%d batches=%d median_ns_per_call=%.2f min_ns_per_call=%.2f sink=%.3f"):format(
    major, minor, rev, tostring(jit and jit.status()), CALLS, n, med, times[1], sink))
  io.stdout:flush()
  return function() return 0 end
end
