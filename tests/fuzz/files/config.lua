-- The file fuzzer's settings: the test configuration, with room for a sample
-- and a texture per file of a run.
Cfg = {
    version = "0.1",
    FPSUpdateInterval = 1000,
    fullscreen = false,
    debug = false,
    useDesktop = false,
    gameSpeed = 0,
    defaultShapeColor = {r = 0, g = 1, b = 0},
    screenWidth = 64,
    screenHeight = 48,
    windowWidth = 64,
    windowHeight = 48,
    collision_dist = 1,
    cam_vicinity_factor = 0.5,
    printExtensions = false,
    frequency = 22050,
    channels = 16,
    chunksize = 512,
    stereo = true,
    poolsize = {
        world = 4, body = 64, tile = 64, shape = 64, group = 8,
        camera = 4, texture = 64, spritelist = 64, timer = 64,
        gridcell = 1024, property = 1024, collision = 64,
        sound = 20000, music = 20000,
    },
}
