-- The update runner_bench's native full step is set beside: 10,000 tables
-- with x, y, hspeed, vspeed, friction and an alarm counter; per table and
-- step the step function is called, the alarm ticks and its function is
-- called at 0, friction slows the speed vector, the table moves. Prints the
-- CPU seconds of one step (median of 3 runs) and the steps of a run.
-- Run with luajit or lua5.4.
local count, steps, warm = 10000, 2000, 200
local sqrt = math.sqrt
local calls = 0
local function on_step(t) calls = calls + 1 end
local function on_alarm(t) t.alarm = 30 end
local things = {}
for i = 0, count - 1 do
  things[i + 1] = {x = (i % 100) * 40.0, y = math.floor(i / 100) * 40.0, hspeed = (i % 9) - 4.0,
                   vspeed = (i % 7) - 3.0, friction = 0.05, alarm = 1 + i % 40, step = on_step,
                   alarm_event = on_alarm}
end

local function step()
  for i = 1, count do
    local t = things[i]
    t.step(t)
    local alarm = t.alarm
    if alarm >= 0 then
      alarm = alarm - 1
      t.alarm = alarm
      if alarm == 0 then t.alarm_event(t) end
    end
    local h, v = t.hspeed, t.vspeed
    local f = t.friction
    if f ~= 0 then
      local speed = sqrt(h * h + v * v)
      if speed > 0 then
        local slower = speed - f
        if slower <= 0 then h, v = 0.0, 0.0 else h, v = h * slower / speed, v * slower / speed end
        t.hspeed, t.vspeed = h, v
      end
    end
    t.x = t.x + h
    t.y = t.y + v
  end
end

for _ = 1, warm do step() end
local runs = {}
for r = 1, 3 do
  local start = os.clock()
  for _ = 1, steps do step() end
  runs[r] = (os.clock() - start) / steps
end
table.sort(runs)
print(runs[2], steps)
