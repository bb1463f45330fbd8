local m = require("pomyltest")
local kind, has_callfunc = m.seen()
io.stderr:write("module: ", m.call(function(x) return x * 2 end, 21), " ", kind, " ",
                tostring(has_callfunc), " ", m.name, "\n")
eapi.Quit()
