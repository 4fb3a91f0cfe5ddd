# The browse benchmark's two measures, alternating in one run.
#   python3 timing.py DISPLAY OUT_DIR PEER_CMD... 
# ours: from the key press (xdotool) to the picture's file appearing in
# OUT_DIR (it appears under its name only once written whole); peer: the
# milliseconds the peer reports for its screenshot. Prints "OURS_MS PEER_MS"
# per round, RUNS rounds.
import os, subprocess, sys, time

display, out_dir = sys.argv[1], sys.argv[2]
peer = subprocess.Popen(sys.argv[3:], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
if peer.stdout.readline().strip() != 'ready':
    sys.exit('the peer did not start')
env = dict(os.environ, DISPLAY=display)
runs = int(os.environ.get('RUNS', '5'))
for i in range(runs):
    before = set(os.listdir(out_dir))
    start = time.monotonic()
    subprocess.run(['xdotool', 'key', 'ctrl+u'], env=env, check=True)
    deadline = start + 120
    while not (set(os.listdir(out_dir)) - before):
        if time.monotonic() > deadline:
            sys.exit('no picture within 120 s')
        time.sleep(0.002)
    ours = (time.monotonic() - start) * 1000
    time.sleep(0.5)
    peer.stdin.write(os.path.join(out_dir, '..', 'peer-%d.png' % i) + '\n')
    peer.stdin.flush()
    theirs = float(peer.stdout.readline())
    print('%d %d' % (ours, theirs), flush=True)
    time.sleep(0.5)
peer.stdin.write('\n')
peer.stdin.flush()
peer.wait(timeout=30)
