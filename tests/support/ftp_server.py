# A real FTP server for the tests: pyftpdlib on 127.0.0.1, one user with a
# password and full rights on ROOT. Prints the port once it listens.
#
# OPTIONS (comma-separated) make it behave as some servers do:
#   no-rename      no RNFR/RNTO ("500 not understood")
#   rename-keeps   RNTO refuses a name that exists ("550")
#   throttle=N     reads uploads at N bytes a second
import errno
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

root, user, password = sys.argv[1], sys.argv[2], sys.argv[3]
host = sys.argv[4] if len(sys.argv) > 4 else "127.0.0.1"
options = [o for o in (sys.argv[5] if len(sys.argv) > 5 else "").split(",") if o]
logging.basicConfig(level=logging.CRITICAL)
auth = DummyAuthorizer()
auth.add_user(user, password, root, perm="elradfmwMT")


class KeepingFS(AbstractedFS):
    def rename(self, src, dst):
        if os.path.lexists(dst):
            raise OSError(errno.EEXIST, "File exists")
        return AbstractedFS.rename(self, src, dst)


class Handler(FTPHandler):
    pass


Handler.authorizer = auth
Handler.banner = "test server ready"
Handler.permit_foreign_addresses = False
Handler.use_sendfile = False
Handler.encoding = "utf-8"
Handler.unicode_errors = "surrogateescape"
for option in options:
    if option == "no-rename":
        Handler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k not in ("RNFR", "RNTO")}
    elif option == "rename-keeps":
        Handler.abstracted_fs = KeepingFS
    elif option.startswith("throttle="):
        class Throttled(ThrottledDTPHandler):
            pass
        Throttled.read_limit = int(option.split("=", 1)[1])
        Handler.dtp_handler = Throttled
    else:
        sys.exit("unknown option " + option)
server = FTPServer((host, 0), Handler)
print(server.address[1], flush=True)
server.serve_forever()
