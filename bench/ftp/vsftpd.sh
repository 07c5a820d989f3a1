# Sourced by the FTP benchmarks: vsftpd's temporary account and its configuration, written once.
#
# bench_account NAME: makes the local account NAME for vsftpd with no login shell, a password
#   made for the run (in $password) and a PAM service of the same name that checks only the
#   password (the system's own service for vsftpd wants a login shell). bench_account_remove
#   takes both away again; call it from the script's cleanup.
# vsftpd_conf ROOT ADDRESS PORT: the configuration of a server whose login folder is ROOT,
#   listening on ADDRESS:PORT, on standard output.

bench_account() {
    bench_user=$1
    password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
    useradd -M -d / -s /usr/sbin/nologin "$bench_user"
    echo "$bench_user:$password" | chpasswd
    printf 'auth required pam_unix.so\naccount required pam_unix.so\nsession required pam_unix.so\n' \
        >"/etc/pam.d/$bench_user"
    mkdir -p /var/run/vsftpd/empty
}

bench_account_remove() {
    [[ -n ${bench_user:-} ]] || return 0
    userdel -f "$bench_user" 2>/dev/null || true
    rm -f "/etc/pam.d/$bench_user"
    bench_user=
}

vsftpd_conf() {
    cat <<CONF
listen=YES
listen_ipv6=NO
listen_address=$2
listen_port=$3
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=022
chroot_local_user=YES
allow_writeable_chroot=YES
local_root=$1
pasv_enable=YES
pasv_address=$2
pam_service_name=$bench_user
secure_chroot_dir=/var/run/vsftpd/empty
xferlog_enable=NO
CONF
}
