-- No window and no audio: the scene only calls love.math.noise and times it.
function love.conf(t)
  t.identity = "bench-noise"
  t.window = false
  t.modules.window = false
  t.modules.graphics = false
  t.modules.audio = false
  t.modules.sound = false
  t.modules.joystick = false
  t.modules.physics = false
  t.modules.video = false
  t.modules.image = false
  t.modules.font = false
end
