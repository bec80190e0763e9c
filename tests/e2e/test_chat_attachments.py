"""/attach and /download in the real chat, through the connection worker,
against the fake service: a real file uploaded as a multipart form and sent
with a message, then downloaded into a new private file; a second download
onto the same path is refused and leaves the file alone. Anything but a
regular file is refused at once and leaves the lane free."""

import os
import stat
import unittest

from chat_session import OPS, ChatSession
from harness import wait_until

ATTACHED = "File attached · add a message, then press Enter"
NOT_REGULAR = "Only regular files can be attached"
NEVER_REPLACED = "Choose a new destination filename; existing files are never replaced"


class ChatAttachments(unittest.TestCase):
    def test_attach_send_and_download(self):
        chat = ChatSession(self)
        # Every byte value, and more than one read's worth.
        data = bytes(range(256)) * 700 + b"\r\n\x00end"
        folder = os.path.join(chat.home, "two words")
        os.mkdir(folder)
        source = os.path.join(folder, "report 1.bin")
        with open(source, "wb") as f:
            f.write(data)
        chat.wait_ready()

        # A path with spaces, typed in double quotes.
        chat.run_line(f'/attach "{source}"')
        upload = chat.wait_for_requests("POST", f"chats/{OPS}/attachments/")[0]
        chat.wait_for(ATTACHED, "the upload's status")
        # The reply clears the draft that held the command.
        chat.wait_for("› Message · 1 file(s) attached", "the emptied draft with the pending file")
        self.assertEqual(upload.header("Authorization"), "Bearer tok-1")
        self.assertEqual(upload.header("X-Mirelo-Account"), "42")
        self.assertTrue(upload.header("Content-Type").startswith("multipart/form-data; boundary="))
        record = chat.ws.snapshot()["attachments"]
        self.assertEqual(len(record), 1)
        attachment = record[0]
        self.assertEqual(attachment["name"], "report 1.bin")
        self.assertEqual(chat.ws.attachment_data(attachment["id"]), data)
        part = chat.ws.attachment_part_headers(attachment["id"])
        self.assertEqual(part, {"content-disposition": 'form-data; name="file"; filename="report 1.bin"'})

        # The next message carries it.
        chat.run_line("Here is the report")
        send = chat.wait_for_requests("POST", f"chats/{OPS}/messages/")[0]
        self.assertEqual(send.json()["attachment_ids"], [attachment["id"]])
        self.assertEqual(send.json()["text"], "Here is the report")
        chat.wait_for("File: report 1.bin", "the message with its file")

        # Downloaded into a new file, to a path with a space; the id in upper
        # case goes into the address as typed.
        target = os.path.join(chat.home, "saved copy.bin")
        typed_id = attachment["id"].upper()
        line = f"/download {typed_id} {target}"
        chat.run_line(line)
        get = chat.wait_for_requests("GET", f"chats/{OPS}/attachments/{typed_id}/")[0]
        self.assertEqual(get.header("Authorization"), "Bearer tok-1")
        # The reply is applied once the transfer ended: the draft empties.
        chat.wait_for(lambda rows: not any(line in row for row in rows), "the emptied draft")
        with open(target, "rb") as f:
            self.assertEqual(f.read(), data)
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o600)
        before = os.stat(target)

        # The same destination again: the service answers, the file is kept.
        chat.run_line(line)
        chat.wait_for(NEVER_REPLACED, "the refusal on the status line")
        self.assertEqual(len(chat.requests("GET", f"chats/{OPS}/attachments/{typed_id}/")), 2)
        after = os.stat(target)
        self.assertEqual((after.st_ino, after.st_size, after.st_mtime_ns), (before.st_ino, before.st_size,
                                                                             before.st_mtime_ns))
        with open(target, "rb") as f:
            self.assertEqual(f.read(), data)
        self.assertEqual(sorted(os.listdir(chat.home)), ["config", "saved copy.bin", "two words"])
        # A failed command leaves its line in the draft.
        chat.wait_for(f"› {line}"[:60], "the command line kept in the draft")
        chat.quit()

    def test_only_regular_files_are_attached(self):
        chat = ChatSession(self)
        # A FIFO whose writer holds it open and never writes: reading it
        # would wait for ever, and every later send with it.
        fifo = os.path.join(chat.home, "p")
        os.mkfifo(fifo)
        writer = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
        self.addCleanup(os.close, writer)
        folder = os.path.join(chat.home, "a folder")
        os.mkdir(folder)
        chat.wait_ready()

        for name, line in [("fifo", f"/attach {fifo}"), ("device", "/attach /dev/zero"),
                           ("folder", f'/attach "{folder}"')]:
            with self.subTest(name):
                chat.run_line(line)
                chat.wait_for(NOT_REGULAR, "the refusal on the status line")
                chat.wait_for(f"› {line}", "the command line kept in the draft")
                chat.keys(*["BSpace"] * len(line))
                # The lane is free: the next message goes out at once.
                text = f"Sent after the {name}"
                chat.run_line(text)
                wait_until(lambda: any(r.json()["text"] == text
                                       for r in chat.requests("POST", f"chats/{OPS}/messages/")),
                           message=f"the message {text!r}")
                chat.wait_gone(NOT_REGULAR)
        self.assertEqual(chat.requests("POST", f"chats/{OPS}/attachments/"), [])
        chat.quit()


if __name__ == "__main__":
    unittest.main()
