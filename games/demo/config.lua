-- Settings of the demo game, read by the engine before anything else.
Cfg = {
    version = "demo 1.0",
    FPSUpdateInterval = 10000, -- debug mode logs the frame rate this often (ms)
    fullscreen = false,
    debug = true,              -- turns the debug overlay keys on (left Alt + b c d g o s t)
    useDesktop = false,
    gameSpeed = 0,
    defaultShapeColor = {r = 0, g = 1, b = 0},
    screenWidth = 640,         -- the picture the game draws, in pixels
    screenHeight = 480,
    windowWidth = 640,
    windowHeight = 480,
    collision_dist = 1,
    cam_vicinity_factor = 0.5,
    printExtensions = false,
    frequency = 22050,         -- sound output: rate, mixing channels, chunk, stereo
    channels = 16,
    chunksize = 1024,
    stereo = true,
    errorScreen = true,        -- show script errors in the window as well as in the log
    poolsize = {
        world = 8, body = 2000, tile = 12000, shape = 2000, group = 64,
        camera = 16, texture = 64, spritelist = 256, timer = 1000,
        gridcell = 20000, property = 60000, collision = 4000,
        sound = 64, music = 8,
    },
}
