function love.conf(t)
  t.identity = "bench-script-sprites"
  t.window.title = "bench script sprites"
  t.window.width = 800
  t.window.height = 600
  t.window.vsync = 0
  t.window.resizable = false
  t.window.msaa = 0
  t.modules.audio = false
  t.modules.sound = false
  t.modules.joystick = false
  t.modules.physics = false
  t.modules.video = false
end
