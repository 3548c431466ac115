# Sourced by the benchmarks that time KELNOR against zdbsp, another node
# builder from Debian (run only, as a baseline), with GNU time: installs
# both with apt-get when either is missing.
if ! command -v zdbsp >/dev/null 2>&1 || [ ! -x /usr/bin/time ]; then
  if [ "$(id -u)" -eq 0 ]; then apt_get="apt-get"; else apt_get="sudo apt-get"; fi
  DEBIAN_FRONTEND=noninteractive $apt_get install -y --no-install-recommends zdbsp time >/dev/null ||
    { $apt_get update >/dev/null && DEBIAN_FRONTEND=noninteractive $apt_get install -y --no-install-recommends zdbsp time >/dev/null; }
fi
