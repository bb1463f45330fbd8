io.stderr:write("staying\n")
