-- The hash program of interp_bench: a million keys added to a table, then
-- each looked up and summed.
local start = os.clock()
local m = {}
for i = 0, 1000000 - 1 do m["k" .. tostring(i)] = i end
local sum = 0
for i = 0, 1000000 - 1 do sum = sum + m["k" .. tostring(i)] end
print(os.clock() - start, sum)
