io.stderr:write("first.lua ran; eapi.__CallFunc is a ", type(eapi.__CallFunc), "\n")
os.exit(0)
