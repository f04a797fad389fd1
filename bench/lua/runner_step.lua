-- The byte-code step of runner_bench on 10,000 tables: per table and step
-- the alarm counts down and at 0 re-launches hspeed and vspeed from the id
-- and re-arms at 20 + id mod 40; x and y wrap into a 1024x768 room; friction
-- 0.05 slows the motion, which then moves the table. Prints the seconds of
-- one step and the number of steps timed.
local count, steps, warm = 10000, 200, 50
local sqrt = math.sqrt
local things = {}
for i = 0, count - 1 do
  local id = 100001 + i
  things[i + 1] = {id = id, x = (i % 100) * 10.0, y = math.floor(i / 100) * 7.0, hspeed = 0.0, vspeed = 0.0,
                   friction = 0.05, alarm = 1 + id % 40}
end

local function step()
  for i = 1, count do
    local t = things[i]
    local alarm = t.alarm
    if alarm > 0 then
      alarm = alarm - 1
      t.alarm = alarm
      if alarm == 0 then
        local id = t.id
        t.hspeed = id % 9 - 4
        t.vspeed = id % 7 - 3
        t.alarm = 20 + id % 40
      end
    end
    local x, y = t.x, t.y
    if x < 0 then t.x = x + 1024 elseif x >= 1024 then t.x = x - 1024 end
    if y < 0 then t.y = y + 768 elseif y >= 768 then t.y = y - 768 end
    local h, v = t.hspeed, t.vspeed
    local speed = sqrt(h * h + v * v)
    if speed > 0 then
      local slower = speed - t.friction
      if slower <= 0 then
        t.hspeed, t.vspeed = 0.0, 0.0
      else
        t.hspeed, t.vspeed = h * slower / speed, v * slower / speed
      end
    end
    t.x = t.x + t.hspeed
    t.y = t.y + t.vspeed
  end
end

for _ = 1, warm do step() end
local start = os.clock()
for _ = 1, steps do step() end
print((os.clock() - start) / steps, steps)
