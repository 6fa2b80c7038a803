# gnuplot -e "csv='bench-peers.csv'; png='bench-peers.png'; nets='loopback tls 10ms 50ms'" bench/peers.gp
# Wall time per client against the mailbox size, one panel per network: loopback, implicit TLS
# on loopback, and the latency proxy at N ms each way.
set terminal pngcairo size (words(nets) > 1 ? 600 * words(nets) : 640),720 font "DejaVu Sans,10"
set output png
set datafile separator ","
set logscale xy
set xlabel "messages"
set ylabel "seconds, the life of the client's process (the window: button to button)"
set grid
# From the smallest mailbox to the largest, with room either side.
set autoscale x
set offsets graph 0.06, graph 0.06, 0, 0
clients = "plsr-clean plsr-clean-norounds plsr-clean-off plsr-clean-list window poplib mpop floor floor-list"
titles = "'plsr-clean, with its check' 'plsr-clean --no-rounds' 'plsr-clean --no-pipelining' 'plsr-clean --list' 'the main window, button to button' 'Python poplib' 'mpop' 'floor: every DELE at once' 'floor: UIDL, LIST, TOP pipelined'"
colours = "#c0392b #e74c3c #e67e22 #8e44ad #d4ac0d #2e86c1 #27ae60 #555555 #999999"
# Only the rows that were measured: a wall time follows the client's name.
rows(net, c) = sprintf("< grep -E '^%s,[0-9]+,%s,[0-9]' '%s'", net, c, csv)
set multiplot layout 1,words(nets)
do for [net in nets] {
  set title (net eq "loopback" ? "plain loopback" : net eq "tls" ? "implicit TLS on loopback" : \
             sprintf("latency proxy, %s each way", net))
  # Under the panel: the lines of a full run fill every corner of it.
  set key below left Left reverse maxcols 2
  plot for [i=1:words(clients)] rows(net, word(clients, i)) using 2:4 \
       with linespoints lw 2 pt 7 lc rgb word(colours, i) title word(titles, i)
}
unset multiplot
