# Writes the benchmarks' archive of 20,000 entries of 100 bytes (deflated by python's zipfile,
# in 20 directories) to the path given, unless it is there already.
import os
import random
import sys
import zipfile

path = sys.argv[1]
if not os.path.exists(path):
    print('Making %s' % path)
    rnd = random.Random(7)
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for i in range(20000):
            body = ''.join(rnd.choice('abcdefgh \r\n') for _ in range(100)).encode()
            z.writestr('T%02d/F%05d.TXT' % (i // 1000, i), body)
