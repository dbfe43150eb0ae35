-- wrk script: as all_status.lua (friends.allStatus for accounts player0 .. player(N-1), password
-- "player-pw", back to back or once per INTERVAL_MS), and it reads every answer: a call answered 200
-- with an XML-RPC fault is counted as failed too, by its fault code, which wrk's own "Non-2xx"
-- line leaves out. Usage: wrk -s bench/server/all_status_faults.lua URL/tarnwick/xmlrpc.php -- N [INTERVAL_MS]
local accounts = 200
local interval = 0
local threads = {}

function setup(thread)
  table.insert(threads, thread)
end

function init(args)
  accounts = tonumber(args[1]) or accounts
  interval = tonumber(args[2]) or interval
  math.randomseed(os.time() + math.floor(os.clock() * 1e6))
  answered, faults, other = 0, 0, 0
  codes = ""
end

function delay()
  if interval > 0 then return math.random(math.floor(interval / 2), interval + math.floor(interval / 2)) end
  return 0
end

function request()
  local user = math.random(0, accounts - 1)
  local body = '<?xml version="1.0"?><methodCall><methodName>friends.allStatus</methodName><params>'
    .. '<param><value>player' .. user .. '</value></param><param><value>player-pw</value></param></params></methodCall>'
  return wrk.format("POST", nil, { ["Content-Type"] = "text/xml" }, body)
end

function response(status, headers, body)
  if status ~= 200 then
    other = other + 1
  elseif string.find(body, "<fault>", 1, true) then
    faults = faults + 1
    local code = string.match(body, "<name>faultCode</name>%s*<value>%s*<int>(%d+)</int>")
    -- Kept as a short text: thread:get only hands back plain values.
    if code and not string.find(codes, " " .. code .. " ", 1, true) then codes = codes .. " " .. code .. " " end
  else
    answered = answered + 1
  end
end

function done(summary, latency, requests)
  local a, f, o, c = 0, 0, 0, ""
  for _, thread in ipairs(threads) do
    a = a + thread:get("answered")
    f = f + thread:get("faults")
    o = o + thread:get("other")
    c = c .. thread:get("codes")
  end
  io.write(string.format("allStatus answered: %d, faults: %d (codes:%s), non-200: %d, socket errors: %d connect, "
    .. "%d read, %d write, %d timeout\n", a, f, c, o, summary.errors.connect, summary.errors.read,
    summary.errors.write, summary.errors.timeout))
end
