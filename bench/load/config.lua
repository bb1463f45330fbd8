-- Settings of the load and soak scenes (bench/load-run). The pools are sized
-- for the largest scene; the picture is small so that drawing costs little
-- beside the simulation being measured.
Cfg = {
    version = "load",
    FPSUpdateInterval = 1000,
    fullscreen = false,
    -- Debug mode only for bench/load-run's pool report (BENCH_POOLS=1): it
    -- counts every pool's high-water mark and holds freed records back.
    debug = os.getenv("BENCH_POOLS") == "1",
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
        world = 4, body = 51000, tile = 51000, shape = 51000, group = 16,
        camera = 4, texture = 16, spritelist = 16, timer = 101000,
        gridcell = 220000, property = 400000, collision = 64,
        sound = 16, music = 4,
    },
}
