#!/usr/bin/env bash
# scripts/check-layout passes on this tree, and on a copy of it fails for each wrong-way
# dependency planted there (naming the planted file) while the directions it allows still pass.
# Usage: check-layout-test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
check="$source_dir/scripts/check-layout"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

"$check" || fail "the tree itself does not pass"

copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
tar -C "$source_dir" -cf - app core gamedata platform protocol server | tar -C "$copy" -xf -
"$check" "$copy" 2>/dev/null || fail "an untouched copy of the tree does not pass"

# expect  file (the line is appended to it)  line
cases=(
  "fail|protocol/Planted.h|#include \"app/friends/TWFriendsController.h\""
  "fail|protocol/Planted.cpp|#include \"core/FeedReader.h\""
  "fail|protocol/Planted.cpp|#include \"server/http/ServerLog.h\""
  "fail|protocol/Planted.cpp|#include \"platform/UiThread.h\""
  "fail|protocol/Planted.cpp|#include <QWidget>"
  "fail|core/Planted.cpp|#include <QMenu>"
  "fail|core/Planted.cpp|  #  include <QtWidgets/QMenu>"
  "fail|core/Planted.cpp|#include <QtWidgets>"
  "fail|core/sub/Planted.h|#include \"app/TWController.h\""
  "fail|core/Planted.cpp|#include \"server/friends/FriendsMethods.h\""
  "fail|core/friends/Planted.cpp|#include \"platform/UiThread.h\""
  "fail|server/friends/Planted.cpp|#include \"app/friends/TWFriendsController.h\""
  "fail|server/Planted.cpp|#include <QMainWindow>"
  "fail|server/http/Planted.cpp|#include \"server/RealmCatalog.h\""
  "fail|server/http/Planted.cpp|#include \"server/friends/FriendsMethods.h\""
  "fail|server/feeds/Planted.cpp|#include \"server/friends/FriendsMethods.h\""
  "fail|server/friends/Planted.h|#include \"server/feeds/RealmCatalog.h\""
  "fail|server/live/Planted.cpp|#include \"server/ServerOptions.h\""
  "fail|server/live/Planted.cpp|#include \"server/feeds/RealmCatalog.h\""
  "fail|server/live/CMakeLists.txt|target_link_libraries(tw_live_source PUBLIC tw_server_feed)"
  "fail|server/history/Planted.cpp|#include \"server/friends/FriendsStore.h\""
  "fail|server/store/Planted.cpp|#include \"server/http/ServerLog.h\""
  "fail|server/store/Planted.cpp|#include \"server/operator/OperatorStore.h\""
  "fail|server/operator/Planted.cpp|#include \"server/friends/FriendsStore.h\""
  "fail|server/operator/Planted.h|#include \"server/feeds/RealmCatalog.h\""
  "fail|server/friends/Planted.cpp|#include \"server/operator/OperatorStore.h\""
  "fail|server/operator/CMakeLists.txt|target_link_libraries(tw_server_operator PUBLIC tw_server_friends)"
  "fail|server/friends/CMakeLists.txt|target_link_libraries(tw_server_friends PUBLIC tw_server_operator)"
  "fail|server/feeds/CMakeLists.txt|target_link_libraries(tw_server_feeds PUBLIC tw_server_friends)"
  "fail|platform/Planted.cpp|#include \"core/Preferences.h\""
  "fail|platform/Planted.cpp|#include \"protocol/FeedFormat.h\""
  "fail|platform/Planted.cpp|#include \"app/TWController.h\""
  "fail|core/CMakeLists.txt|target_link_libraries(tw_core PUBLIC tw_app)"
  "fail|core/CMakeLists.txt|target_link_libraries(tw_core PUBLIC Qt6::Widgets)"
  "fail|protocol/CMakeLists.txt|target_link_libraries(tw_protocol PUBLIC tw_core)"
  "fail|server/CMakeLists.txt|target_link_libraries(tw_server_routes PUBLIC tw_friends_app)"
  "fail|server/history/CMakeLists.txt|  tw_status_report"
  "fail|gamedata/Planted.cpp|#include \"core/FeedReader.h\""
  "fail|gamedata/Planted.cpp|#include \"server/feeds/RealmCatalog.h\""
  "fail|gamedata/Planted.cpp|#include \"platform/HttpFetch.h\""
  "pass|core/Planted.cpp|#include \"gamedata/ApiAnswers.h\""
  "pass|server/live/Planted.cpp|#include \"gamedata/RealmMapping.h\""
  "pass|core/Planted.cpp|#include \"protocol/FeedFormat.h\""
  "pass|server/Planted.cpp|#include \"protocol/XmlRpcDecoder.h\""
  "pass|server/Planted.cpp|#include \"core/FeedReader.h\""
  "pass|server/http/Planted.cpp|#include \"server/http/HttpWire.h\""
  "pass|server/feeds/Planted.cpp|#include \"server/live/LiveFeedSource.h\""
  "pass|server/history/Planted.cpp|#include \"server/store/SqliteStatement.h\""
  "pass|server/operator/Planted.cpp|#include \"server/store/ServiceDatabase.h\""
  "pass|server/Planted.cpp|#include \"server/operator/OperatorStore.h\""
  "pass|protocol/Planted.cpp|#include \"platform/UntrustedXml.h\""
  "pass|core/Planted.cpp|#include \"platform/WorkerThread.h\""
  "pass|app/Planted.cpp|#include <QMenu>"
  "pass|core/Planted.cpp|// not an include: #include \"app/TWController.h\""
  "pass|core/CMakeLists.txt|# the application (tw_app) links this library"
  "pass|core/CMakeLists.txt|target_link_libraries(tw_core PUBLIC tw_apple)"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r expect file line <<<"$entry"
  target="$copy/$file"
  existed=0
  if [ -e "$target" ]; then
    existed=1
    cp "$target" "$target.orig"
  fi
  mkdir -p "$(dirname "$target")"
  printf '%s\n' "$line" >>"$target"

  status=0
  output=$("$check" "$copy" 2>&1) || status=$?
  if [ "$expect" = fail ]; then
    if [ "$status" -eq 0 ]; then
      fail "passed with '$line' in $file"
    elif ! grep -qF "$file:" <<<"$output"; then
      fail "failed with '$line' in $file without naming it: $output"
    fi
  elif [ "$status" -ne 0 ]; then
    fail "refused '$line' in $file: $output"
  fi

  if [ "$existed" = 1 ]; then
    mv "$target.orig" "$target"
  else
    rm "$target"
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "check-layout: ${#cases[@]} planted dependencies judged as expected"
