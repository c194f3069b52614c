select
    order_id,
    amount / 100 as amount,
    method
from {{ source('raw', 'payments') }}
