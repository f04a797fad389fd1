-- The concat program of interp_bench: a 100,000-character string built one
-- character at a time.
local start = os.clock()
local letters = {"a", "b", "c", "d", "e", "f", "g", "h"}
local s = ""
for i = 0, 100000 - 1 do s = s .. letters[i % 8 + 1] end
print(os.clock() - start, #s)
