# A real FTP server for the tests: pyftpdlib on 127.0.0.1, one user with a
# password and full rights on ROOT. Prints the port once it listens.
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

root, user, password = sys.argv[1], sys.argv[2], sys.argv[3]
host = sys.argv[4] if len(sys.argv) > 4 else "127.0.0.1"
logging.basicConfig(level=logging.CRITICAL)
auth = DummyAuthorizer()
auth.add_user(user, password, root, perm="elradfmwMT")
FTPHandler.authorizer = auth
FTPHandler.banner = "test server ready"
FTPHandler.permit_foreign_addresses = False
FTPHandler.use_sendfile = False
FTPHandler.encoding = "utf-8"
FTPHandler.unicode_errors = "surrogateescape"
server = FTPServer((host, 0), FTPHandler)
print(server.address[1], flush=True)
server.serve_forever()
