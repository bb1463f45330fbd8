-- Settings of this game, read by the engine before anything else. Every key
-- is required unless its comment says otherwise: the engine reads each one at
-- start-up and stops with a message naming a key that is missing or of the
-- wrong type (docs/configuration.md lists them all).
Cfg = {
    version = "0.1",              -- the game's version, logged at start-up (at most 9 characters)
    screenWidth = 640,            -- width of the picture the game draws, in pixels
    screenHeight = 480,           -- its height; the picture is scaled into the window
    windowWidth = 640,            -- window width in pixels (the picture keeps its shape)
    windowHeight = 480,           -- window height in pixels
    fullscreen = false,           -- start fullscreen (-f and -w on the command line override it)
    useDesktop = false,           -- fullscreen at the desktop's own resolution
    debug = true,                 -- frame-rate log lines and the debug keys (left Alt + b c d g o s t; p screenshot, r restart)
    FPSUpdateInterval = 5000,     -- in debug mode, milliseconds between two frame-rate lines
    printExtensions = false,      -- log the OpenGL extensions at start-up
    errorScreen = true,           -- show a script error in the window as well as in the log
    -- The next two keys do nothing, but the engine reads every key at
    -- start-up and stops when one is missing, so they must be here.
    gameSpeed = 0,                -- required, value unused (an integer)
    cam_vicinity_factor = 0.5,    -- required, value unused (a number)
    collision_dist = 1,           -- units added round every shape when looking for contacts
    defaultShapeColor = {r = 0, g = 1, b = 0}, -- colour of shape outlines in the debug overlay
    frequency = 22050,            -- sound output rate in Hz (the four sound keys are needed only with sound)
    channels = 16,                -- mixing channels: how many sounds can play at once
    chunksize = 1024,             -- sound frames per mixing chunk: smaller answers faster, larger is safer
    stereo = true,                -- two output channels, or one
    -- How many objects of each kind can exist at once; a full pool stops the
    -- game with a message naming it.
    poolsize = {
        world = 8,                -- worlds
        body = 1000,              -- bodies
        tile = 4000,              -- tiles
        shape = 1000,             -- collision shapes
        group = 64,               -- collision groups, over all worlds
        camera = 16,              -- cameras
        texture = 64,             -- images loaded at once
        spritelist = 256,         -- sprite lists
        timer = 1000,             -- timers waiting to fire
        gridcell = 20000,         -- collision grid cells, over all worlds
        property = 20000,         -- animated values (positions, colours, sizes, ...)
        collision = 4000,         -- contacts between shapes being followed
        sound = 64,               -- sounds loaded at once
        music = 8,                -- pieces of music loaded at once
    },
}
