-- Debug mode (restart key) with the error screen on.
Cfg = {
    version = "0.1",
    FPSUpdateInterval = 1000,
    fullscreen = false,
    debug = true,
    useDesktop = false,
    gameSpeed = 0,
    defaultShapeColor = {r = 0, g = 1, b = 0},
    screenWidth = 320,
    screenHeight = 240,
    windowWidth = 320,
    windowHeight = 240,
    collision_dist = 1,
    cam_vicinity_factor = 0.5,
    printExtensions = false,
    frequency = 22050,
    channels = 16,
    chunksize = 512,
    stereo = true,
    poolsize = {
        world = 8, body = 4000, tile = 10000, shape = 4000, group = 64,
        camera = 16, texture = 256, spritelist = 512, timer = 4000,
        gridcell = 20000, property = 40000, collision = 8000,
        sound = 64, music = 8,
    },
}
Cfg.errorScreen = true
