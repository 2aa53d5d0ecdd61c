#!/usr/bin/env bash
# A software-trigger station of three emulated cameras (with_fake_camera.sh --cameras 3): lxcam
# lists the three at their addresses, then fires each round at all three; every set complete.
#   station_check.sh LXCAM
set -euo pipefail
lxcam=$1
read -r -a serials <<<"$LXCAM_FAKE_SERIALS"
if ((${#serials[@]} != 3)); then
    echo "FAIL: expected three emulators, got '${LXCAM_FAKE_SERIALS}'" >&2
    exit 1
fi

list=$("$lxcam" list --long)
echo "$list"
for i in 1 2 3; do
    line="  $i  Fake ${serials[i - 1]}  GigE 127.0.0.$i, 512 x 512 Mono8"
    if ! grep -qxF "$line" <<<"$list"; then
        echo "FAIL: not listed: '$line'" >&2
        exit 1
    fi
done

json=$("$lxcam" grab 1 2 3 --mode software --frames 20 --json --no-progress)
echo "$json"
python3 - "$json" "${serials[@]}" <<'PY'
import json, sys
run = json.loads(sys.argv[1])
station, cameras = run["station"], run["cameras"]
expected = {"cameras": 3, "triggers": 20, "completeSets": 20, "incompleteSets": 0}
got = {key: station[key] for key in expected}
assert got == expected, got
assert [c["camera"] for c in cameras] == ["Fake " + s for s in sys.argv[2:]], cameras
assert all(c["frames"] == 20 and c["triggersSent"] == 20 for c in cameras), cameras
assert station["lostCamera"] is None and station["spreadMs"] is not None, station
assert station["stopReason"] == "frames", station
assert all(c["stopReason"] == "frames" for c in cameras), cameras
PY
echo "station of three: 20 complete sets"
