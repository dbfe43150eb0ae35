-- wrk script: friends.allStatus for accounts player0 .. player(N-1), password "player-pw", as Tarnwick
-- polls it. Usage: wrk -s bench/server/all_status.lua URL/tarnwick/xmlrpc.php -- N [INTERVAL_MS]
-- With INTERVAL_MS each connection polls once per interval instead of back to back, so the rate
-- is connections * 1000 / INTERVAL_MS calls a second and the latency is that of a paced client.
local accounts = 200
local interval = 0

function init(args)
  accounts = tonumber(args[1]) or accounts
  interval = tonumber(args[2]) or interval
  math.randomseed(os.time() + math.floor(os.clock() * 1e6))
end

function delay()
  -- Spread over the interval, so the connections do not all poll in the same instant.
  if interval > 0 then return math.random(math.floor(interval / 2), interval + math.floor(interval / 2)) end
  return 0
end

function request()
  local user = math.random(0, accounts - 1)
  local body = '<?xml version="1.0"?><methodCall><methodName>friends.allStatus</methodName><params>'
    .. '<param><value>player' .. user .. '</value></param><param><value>player-pw</value></param></params></methodCall>'
  return wrk.format("POST", nil, { ["Content-Type"] = "text/xml" }, body)
end
