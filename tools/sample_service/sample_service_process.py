"""The sample service as a child process of a Python test or script.

    service = SampleServiceProcess(["--note", "n1=a,b", "--pictures", folder])
    service.web_origin              # "http://127.0.0.1:41234/"
    service.share_text["n1"]        # the share text with the short link
    service.stop()

The service says where it listens in the lines it prints on start (see
sample_service.py); this reads them up to "ready".
"""

import os
import subprocess
import sys

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sample_service.py")


class SampleServiceProcess:
    def __init__(self, arguments, script=SCRIPT):
        self.process = subprocess.Popen([sys.executable, script] + list(arguments),
                                        stdout=subprocess.PIPE, text=True, encoding="utf-8")
        self.web_origin = ""
        self.picture_origin = ""
        self.short_link = {}
        self.share_text = {}
        for line in self.process.stdout:
            line = line.rstrip("\n")
            if line == "ready":
                break
            key, _, value = line.partition(" ")
            if key in ("short_link", "share_text"):
                note, _, value = value.partition(" ")
                getattr(self, key)[note] = value
            elif key in ("web_origin", "picture_origin"):
                setattr(self, key, value)
        if not self.web_origin or not self.picture_origin:
            self.stop()
            sys.exit("the sample service did not start")

    def stop(self):
        self.process.terminate()
        self.process.wait()
