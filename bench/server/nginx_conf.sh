# Sourced by the benchmarks that run nginx beside or in front of tarnwick-server.
# nginx_conf WORK_DIR HTTP_BLOCK: writes WORK_DIR/nginx.conf, an nginx of 2 workers that keeps
# its pid, error log and temporary files in WORK_DIR, logs no requests and serves HTTP_BLOCK.
nginx_conf() {
  local work=$1 http=$2
  mkdir -p "$work/tmp"
  cat >"$work/nginx.conf" <<EOF
worker_processes 2;
worker_rlimit_nofile 20000;
pid $work/nginx.pid;
error_log $work/nginx-error.log warn;
events { worker_connections 19000; }
http {
  access_log off;
  client_body_temp_path $work/tmp; proxy_temp_path $work/tmp; fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp; scgi_temp_path $work/tmp;
$http
}
EOF
}
