#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine. Quiet and
# quick when everything is already there. Usage: deps.sh [--test] [--fuzz]
# [--bench] (--test: the browser tests' Chromium and Node, and what --fuzz
# installs; --fuzz: clang with libFuzzer and the sanitizer runtimes, and
# llvm's coverage tools; --bench: the benchmark's load generator and
# reference web server)
set -euo pipefail

pkgs=(g++ cmake make pkg-config dpkg-dev libgtest-dev libcpp-httplib-dev nlohmann-json3-dev liburing-dev libssl-dev)
for arg in "$@"; do
  case "$arg" in
    --test)
      pkgs+=(chromium fonts-noto-color-emoji)
      command -v node >/dev/null 2>&1 || pkgs+=(nodejs)
      command -v npm >/dev/null 2>&1 || pkgs+=(npm)
      pkgs+=(clang libclang-rt-dev llvm)
      ;;
    --fuzz) pkgs+=(clang libclang-rt-dev llvm) ;;
    --bench) pkgs+=(curl wrk nginx-light iproute2 time) ;;
  esac
done

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
