function love.conf(t)
  t.identity = "bench-love-demo"
  t.window.title = "Coin Run (LÖVE twin)"
  t.window.width = 640
  t.window.height = 480
  t.window.vsync = 0
  t.window.resizable = false
  t.window.msaa = 0
  t.modules.joystick = false
  t.modules.physics = false
  t.modules.video = false
end
