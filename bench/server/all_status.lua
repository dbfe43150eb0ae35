-- wrk script: friends.allStatus for accounts player0 .. player(N-1), password "pw", as Tarnwick
-- polls it. Usage: wrk -s bench/server/all_status.lua URL/tarnwick/xmlrpc.php -- N
local accounts = 200

function init(args)
  accounts = tonumber(args[1]) or accounts
  math.randomseed(os.time() + math.floor(os.clock() * 1e6))
end

function request()
  local user = math.random(0, accounts - 1)
  local body = '<?xml version="1.0"?><methodCall><methodName>friends.allStatus</methodName><params>'
    .. '<param><value>player' .. user .. '</value></param><param><value>pw</value></param></params></methodCall>'
  return wrk.format("POST", nil, { ["Content-Type"] = "text/xml" }, body)
end
