"""A loopback SMTP server for the mail tests, on Debian's aiosmtpd.

usage: smtp_sink.py PORT_FILE MAIL_DIR STOP_FILE LIFE_SECONDS [REJECTED_RECIPIENT]

Listens on 127.0.0.1 on a free port and writes the port to PORT_FILE. Every mail
it takes becomes MAIL_DIR/mail_N.json with its envelope and content. A recipient
equal to REJECTED_RECIPIENT is refused with 550. Ends when STOP_FILE appears, or
after LIFE_SECONDS, and then removes PORT_FILE.
"""
import asyncio
import json
import os
import sys
import time

from aiosmtpd.smtp import SMTP


class Sink:
    def __init__(self, mail_dir, rejected):
        self.mail_dir = mail_dir
        self.rejected = rejected

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.rejected and address == self.rejected:
            return "550 5.1.1 <%s>: mailbox unavailable" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        n = len([f for f in os.listdir(self.mail_dir) if f.endswith(".json")])
        record = {
            "from": envelope.mail_from,
            "to": envelope.rcpt_tos,
            "content": envelope.content.decode("utf-8", "replace"),
        }
        path = os.path.join(self.mail_dir, "mail_%d.json" % n)
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(record, f)
        os.replace(path + ".tmp", path)
        return "250 Message accepted for delivery"


async def main():
    port_file, mail_dir, stop_file = sys.argv[1:4]
    life = float(sys.argv[4])
    rejected = sys.argv[5] if len(sys.argv) > 5 else ""
    sink = Sink(mail_dir, rejected)
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: SMTP(sink, hostname="localhost"), "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]
    with open(port_file + ".tmp", "w") as f:
        f.write(str(port))
    os.replace(port_file + ".tmp", port_file)
    deadline = time.time() + life
    while not os.path.exists(stop_file) and time.time() < deadline:
        await asyncio.sleep(0.1)
    server.close()
    os.remove(port_file)


asyncio.run(main())
