-- An uncaught script API error ends the program.
local w = eapi.NewWorld("e2e", 20, {l = -100, r = 100, b = -100, t = 100}, 10)
eapi.GetPos()
