-- The calls program of interp_bench: a million calls of add2.
local function add2(a, b) return a + b * 2 end
local start = os.clock()
local acc = 0
for i = 0, 1000000 - 1 do acc = add2(acc, i) end
print(os.clock() - start, acc)
